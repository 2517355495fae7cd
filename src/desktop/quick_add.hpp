#pragma once

#include "core/app.hpp"

namespace tallyjot {

// Closes the open quick-add window and opens it again in the current prompt
// style, on a thread of its own.
void start_reopen_quick_add_window(App& app);

}  // namespace tallyjot
