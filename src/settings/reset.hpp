#pragma once

#include "core/app.hpp"

namespace tallyjot {

// Back to the first-run state, `language` kept: cache emptied, pages told,
// defaults in memory, settings files deleted, settings window brought up.
void reset_settings(App& app);

}  // namespace tallyjot
