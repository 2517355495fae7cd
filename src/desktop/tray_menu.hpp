#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "core/tray.hpp"

namespace tallyjot {

// Labels of open_prompt, open_settings and quit; only "de" gives German.
std::array<std::string, 3> tray_translations(const std::string& language);

// The menu items in menu order for a language.
std::vector<MenuItem> tray_menu_items(const std::string& language);

// The tray once it is built; empty before and when building failed.
Guarded<std::shared_ptr<Tray>>& tray_handle();

// Replaces the tray's menu with one in the current language.
Status rebuild_tray_menu(App& app);

}  // namespace tallyjot
