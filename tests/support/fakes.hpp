#pragma once

// The platform facilities as small in-memory fakes that record what they
// were asked and refuse on request, for the unit tests and the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/autostart.hpp"
#include "core/hotkeys.hpp"
#include "core/locale.hpp"
#include "core/tray.hpp"

namespace tallyjot::testing {

struct FakeHotkeys : Hotkeys {
  std::mutex mutex;
  Handler handler;
  bool installed = false;
  std::vector<Hotkey> registered;  // held now: unregister_all clears it
  std::vector<std::string> calls;  // "register KeyM", "unregister"
  std::string refuse_install, refuse_register, refuse_unregister;
  std::string held_elsewhere;  // a key another program holds
  std::string other_keys;      // the keys the system keeps instead of the ones asked for

  Status install(Handler h) override {
    std::lock_guard lock(mutex);
    if (!refuse_install.empty()) return Error{refuse_install};
    handler = std::move(h);
    installed = true;
    return {};
  }
  Status register_hotkey(const Hotkey& h) override {
    std::lock_guard lock(mutex);
    calls.push_back("register " + h.key);
    if (!refuse_register.empty()) return Error{refuse_register};
    if (h.key == held_elsewhere) return Error{"the combination is held by another program"};
    registered.push_back(h);
    return {};
  }
  std::string other_keys_held() const override { return other_keys; }
  Status unregister_all() override {
    std::lock_guard lock(mutex);
    calls.push_back("unregister");
    if (!refuse_unregister.empty()) return Error{refuse_unregister};
    registered.clear();
    return {};
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

struct FakeAutostart : Autostart {
  std::mutex mutex;
  bool enabled = false;
  bool ignore_changes = false;  // the system takes the call but keeps its state
  std::string refuse_change;
  std::vector<bool> query_fails;  // per query, in order; missing entries succeed
  std::size_t queries = 0;

  Status enable() override { return change(true); }
  Status disable() override { return change(false); }
  Result<bool> is_enabled() override {
    std::lock_guard lock(mutex);
    std::size_t n = queries++;
    if (n < query_fails.size() && query_fails[n]) return Error{"access denied"};
    return enabled;
  }
  Status change(bool on) {
    std::lock_guard lock(mutex);
    if (!refuse_change.empty()) return Error{refuse_change};
    if (!ignore_changes) enabled = on;
    return {};
  }
};

struct FakeTray : Tray {
  std::vector<MenuItem> menu;
  std::string refuse;
  bool shown = true;
  bool host_running() const override { return shown; }
  Status set_menu(const std::vector<MenuItem>& items) override {
    if (!refuse.empty()) return Error{refuse};
    menu = items;
    return {};
  }
};

// Every build hands out the one tray, with the recipe's menu.
struct FakeTrayHost : TrayHost {
  std::string refuse_decode, refuse_build;
  std::optional<TrayRecipe> built;  // the last recipe
  int builds = 0;
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  RgbaImage image{1, 1, {0, 0, 0, 0}};  // what every decode gives
  std::size_t decoded_bytes = 0;

  Result<std::shared_ptr<Tray>> build_tray(TrayRecipe recipe) override {
    if (!refuse_build.empty()) return Error{refuse_build};
    ++builds;
    built = std::move(recipe);
    tray->menu = built->menu;
    return std::shared_ptr<Tray>(tray);
  }
  Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) override {
    decoded_bytes = bytes.size();
    if (!refuse_decode.empty()) return Error{refuse_decode};
    return image;
  }
};

struct FixedLocale : Locale {
  std::vector<std::string> tags;
  std::vector<std::string> preferred_languages() override { return tags; }
};

}  // namespace tallyjot::testing
