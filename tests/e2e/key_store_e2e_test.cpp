// The API key across real starts of the program, each on a private session
// bus of its own: with an unlocked keyring, with none, with a locked one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e_session.hpp"
#include "support/loopback.hpp"
#include "support/private_bus.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {

// Test names carry the keyring's kind (found by argument lookup, so here).
void PrintTo(PrivateBus::Keyring keyring, std::ostream* os) {
  *os << (keyring == PrivateBus::Keyring::locked ? "locked" : "on demand");
}

namespace {

namespace fs = std::filesystem;
using Keyring = PrivateBus::Keyring;

const std::string kKey = "ntn_E2Ekey0123456789abcdefghijklmnopqrstuvwxyzAB";
constexpr const char* kUnopened = "❌ The stored API key cannot be opened";

// One start of the program: its bus, the program and a driver on its pages.
struct Start {
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Program> program;
  std::unique_ptr<WebDriver> driver;  // goes first
  Json invoke(const std::string& command, const std::string& args = "{}") {
    return driver->call("window.__TALLYJOT__.invoke('" + command + "', " + args + ")");
  }
  std::string output() { return joined(program->out()) + joined(program->err()); }
};

struct KeyStore : ProgramTest {
  fs::path keyring_home = temp.path() / "keyring";
  int starts = 0;

  std::unique_ptr<PrivateBus> bus(Keyring keyring) {
    auto b = std::make_unique<PrivateBus>(temp.path() / ("bus" + std::to_string(++starts)),
                                          keyring_home, keyring);
    EXPECT_FALSE(b->address().empty()) << "the private bus did not come up";
    return b;
  }
  // Starts the program on a bus of its own and attaches a driver to its
  // settings page.
  std::unique_ptr<Start> start_on(Keyring keyring) {
    auto s = std::make_unique<Start>();
    s->bus = bus(keyring);
    // Generous: several starts share the machine with other tests.
    s->program = start_driven(s->driver, {{"DBUS_SESSION_BUS_ADDRESS", s->bus->address()}}, 60000);
    EXPECT_TRUE(s->driver->switch_to_label("main"));
    return s;
  }
  // Enters the key as the wizard does and waits for the check that follows.
  void enter_key(Start& s) {
    ASSERT_EQ(s.invoke("save_settings", "{apiKey: '" + kKey + "', databaseId: 'db1'}"),
              Json({{"ok", nullptr}}));
    ASSERT_TRUE(s.program->wait_for_out("Settings validation successful", 60000)) << s.output();
  }
  std::string stored_key() {
    std::ifstream in(config_dir() / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str()).value("notion_api_key", "");
  }
};

struct Order {
  const char* name;
  std::vector<bool> service;    // per start: whether the keyring runs
  std::vector<bool> available;  // per start after the first: whether the key opens
};

void PrintTo(const Order& order, std::ostream* os) {
  *os << order.name;
}

struct KeyAcrossStarts : KeyStore, ::testing::WithParamInterface<Order> {};

// The key is entered in the first start; every later start reads it and
// saves another setting.
TEST_P(KeyAcrossStarts, IsNeverDestroyedNorShown) {
  const Order& order = GetParam();
  std::string sealed;
  for (std::size_t i = 0; i < order.service.size(); ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    auto s = start_on(order.service[i] ? Keyring::unlocked : Keyring::none);
    if (i == 0) {
      enter_key(*s);
      sealed = stored_key();
      EXPECT_EQ(sealed.rfind("sealed:", 0), 0u) << sealed;
    } else {
      bool available = order.available[i - 1];
      Json settings = s->invoke("load_settings");
      EXPECT_EQ(settings["ok"]["notion_api_key"], available ? kKey : "") << s->output();
      bool reported = false;
      for (const auto& line : s->program->err())
        reported = reported || line.rfind(kUnopened, 0) == 0;
      EXPECT_EQ(reported, !available) << s->output();
      EXPECT_EQ(s->invoke("set_tutorial_seen"), Json({{"ok", nullptr}}));
      EXPECT_EQ(s->invoke("save_language_setting", "{language: 'de'}"), Json({{"ok", nullptr}}));
      // Unopened, it stays byte for byte; opened, saves seal it afresh.
      if (!available) {
        EXPECT_EQ(stored_key(), sealed);
      }
      sealed = stored_key();
    }
    EXPECT_EQ(s->output().find(kKey.substr(0, 16)), std::string::npos) << s->output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, KeyAcrossStarts,
    ::testing::Values(
        Order{"ServiceNoneService", {true, false, true}, {false, true}},
        Order{"NoneServiceNoneService", {false, true, false, true}, {true, false, true}},
        Order{"ServiceServiceNoneService", {true, true, false, true}, {true, false, true}}),
    [](const ::testing::TestParamInfo<Order>& p) { return std::string(p.param.name); });

// A finished setup whose key sits behind a locked keyring is still a
// finished setup: the program starts in the background, the pages are told
// the key cannot be opened now rather than that nothing is set up.
TEST_F(KeyStore, ALockedKeyringLeavesAFinishedSetupFinished) {
  {
    auto first = start_on(Keyring::unlocked);
    enter_key(*first);
    ASSERT_EQ(first->invoke("save_selected_properties", "{properties: ['Name']}"),
              Json({{"ok", nullptr}}));
  }
  auto locked_bus = bus(Keyring::locked);
  int inspector = free_port();
  auto program =
      ProgramTest::start({{"DBUS_SESSION_BUS_ADDRESS", locked_bus->address()},
                          {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully", 90000))
      << joined(program->out()) << joined(program->err()) << program->stacks();
  ASSERT_TRUE(program->wait_for_err(kUnopened, 0));
  EXPECT_TRUE(program->wait_for_out("✅ Setup completed. Running in background mode...", 0))
      << joined(program->out());
  EXPECT_TRUE(program->wait_for_out("  - API key: stored, cannot be opened now", 0));

  WebDriver driver(program_path(), inspector);
  ASSERT_TRUE(driver.connected());
  ASSERT_TRUE(driver.switch_to_label("main"));
  auto invoke = [&](const std::string& command) {
    return driver.call("window.__TALLYJOT__.invoke('" + command + "', {})");
  };
  Json settings = invoke("load_settings")["ok"];
  EXPECT_EQ(settings["notion_api_key"], "");
  EXPECT_EQ(settings["notion_api_key_unavailable"], true);
  EXPECT_EQ(invoke("is_setup_completed"), Json({{"ok", true}}));
  // The settings page settles on the overview (its Save button; a hidden
  // window runs no animation, so the step's content may not change yet),
  // not on the landing page or the wizard.
  ASSERT_TRUE(pump_until(
      [&] {
        return driver.script("return !!document.querySelector('[data-testid=overview-save]')") ==
               true;
      },
      kPatienceMs));
  EXPECT_EQ(driver.script("return !!document.querySelector('[data-testid=landing-page]')"), false);
  EXPECT_TRUE(visible_windows("tallyjot").empty());
}

struct LockedKeyring : KeyStore, ::testing::WithParamInterface<Keyring> {};

// The keyring asks for its password and nobody answers at first: the tray,
// the shortcut and the settings window still come up; once the password is
// typed into the keyring's prompt, the key is there when next asked for.
TEST_P(LockedKeyring, DoesNotHoldUpTheStart) {
  {
    auto first = start_on(Keyring::unlocked);
    enter_key(*first);
  }
  const std::string sealed = stored_key();

  auto locked_bus = bus(GetParam());
  // The tray's watcher lives on the program's bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", locked_bus->address().c_str(), 1);
  SniWatcher watcher;
  ASSERT_TRUE(pump_until([&] { return watcher.ready(); }));
  int inspector = free_port();
  auto program =
      ProgramTest::start({{"DBUS_SESSION_BUS_ADDRESS", locked_bus->address()},
                          {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
  // Far beyond the bounded wait for the keyring: without the bound the start
  // waits for the password for ever.
  constexpr int kStartLimitMs = 90000;
  ASSERT_TRUE(program->wait_for_out("Global shortcut registered successfully", kStartLimitMs))
      << joined(program->out()) << joined(program->err());
  ASSERT_TRUE(watcher.wait_for_items(1, kStartLimitMs));
  ASSERT_TRUE(program->wait_for_err(kUnopened, 60000));
  EXPECT_TRUE(program->wait_for_err("did not answer within 3 s", 0)) << joined(program->err());

  WebDriver driver(program_path(), inspector);
  ASSERT_TRUE(driver.connected());
  ASSERT_TRUE(driver.switch_to_label("main"));
  auto invoke = [&](const std::string& command, const std::string& args = "{}") {
    return driver.call("window.__TALLYJOT__.invoke('" + command + "', " + args + ")");
  };
  EXPECT_EQ(invoke("load_settings")["ok"]["notion_api_key"], "");
  // Saves answer while the keyring waits, and keep the stored key.
  EXPECT_EQ(invoke("set_tutorial_seen"), Json({{"ok", nullptr}}));
  EXPECT_EQ(stored_key(), sealed);

  // The user answers the keyring's prompt.
  ASSERT_TRUE(pump_until(
      [] { return !command_output("xdotool search --name 'Unlock Login Keyring'").empty(); },
      60000));
  std::string type = std::string("xdotool type --delay 20 ") + PrivateBus::kKeyringPassword +
                     " && xdotool key Return";
  ASSERT_EQ(std::system(type.c_str()), 0);
  EXPECT_TRUE(
      pump_until([&] { return invoke("load_settings")["ok"]["notion_api_key"] == kKey; }, 60000));
  // The line follows the key into the state, so it may come a moment later.
  EXPECT_TRUE(program->wait_for_out("✅ The stored API key could be opened now", 60000));
  EXPECT_EQ(joined(program->out()).find(kKey.substr(0, 16)), std::string::npos);
  EXPECT_EQ(joined(program->err()).find(kKey.substr(0, 16)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keyrings, LockedKeyring,
                         ::testing::Values(Keyring::locked, Keyring::on_demand),
                         [](const ::testing::TestParamInfo<Keyring>& p) {
                           return std::string(p.param == Keyring::locked ? "Running"
                                                                         : "StartedOnDemand");
                         });

}  // namespace
}  // namespace tallyjot::testing
