#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace tallyjot {

// Serves the embedded page files under the app scheme of this context.
void register_app_scheme(WebKitWebContext* context, AssetTable table);

}  // namespace tallyjot
