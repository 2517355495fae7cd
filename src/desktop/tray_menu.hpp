#pragma once

#include <array>
#include <atomic>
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

// Replaces the tray's menu with one in the current language.
Status rebuild_tray_menu(App& app);

// Builds the tray with its menu and icon and keeps it in the platform's tray.
// Failures are logged; the program then runs without a tray.
void create_tray(App& app);
// Runs create_tray once per process; false when it had already run.
bool init_tray_once(App& app);
// The guard of init_tray_once (tests clear it).
std::atomic<bool>& tray_init_guard();

// Called on the event-loop thread for every menu choice.
void tray_menu_handler(App& app, const std::string& id);
void tray_open_prompt_task(App& app);

}  // namespace tallyjot
