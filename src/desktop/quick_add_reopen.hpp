#pragma once

#include "core/app.hpp"

namespace tallyjot {

// Closes the open quick-add window and opens it again in the current prompt
// style, on a thread of its own. Called after a prompt-style toggle.
void start_quick_add_reopen(App& app);

}  // namespace tallyjot
