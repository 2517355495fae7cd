#include "platform/linux/x11_keyboard_hold.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <map>

#include "support/sni_watcher.hpp"

// Xlib last: it defines Status as a macro.
#include <X11/Xlib.h>
#undef Status

namespace tallyjot {
namespace {

using testing::pump_until;

// Whether another client can take the keyboard: nothing of ours holds it.
bool keyboard_free() {
  Display* other = XOpenDisplay(nullptr);
  if (other == nullptr) return false;
  bool free = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync,
                            CurrentTime) == GrabSuccess;
  XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  return free;
}

void type(const std::string& keys) {
  ASSERT_EQ(std::system(("xdotool key " + keys).c_str()), 0) << keys;
}

struct KeyboardHoldTest : ::testing::Test {
  std::map<std::string, GtkWidget*> windows;
  GtkWidget* entry = nullptr;
  X11KeyboardHold hold{
      [this](const std::string& label) { return windows.count(label) ? windows[label] : nullptr; },
      std::chrono::milliseconds(60000)};

  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // A prompt-like window, built hidden, with one text field.
  void SetUp() override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    gtk_widget_show(entry);
    windows["prompt"] = window;
  }
  void TearDown() override {
    for (auto& [label, w] : windows) gtk_widget_destroy(w);
  }
  // Waits until the X server has delivered `count` key events to the hold.
  bool kept(std::size_t count) {
    return pump_until([&] { return hold.kept() >= count; }, 60000);
  }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry)); }
};

TEST_F(KeyboardHoldTest, KeysTypedDuringTheHoldReachTheFieldInTheirOrder) {
  ASSERT_TRUE(hold.hold("prompt"));
  EXPECT_FALSE(keyboard_free());
  type("h shift+i space t h e r e");
  ASSERT_TRUE(kept(18));  // 8 presses and releases, and the shift key's
  EXPECT_EQ(text(), "");

  // The window opens meanwhile and gets the focus although the keyboard is
  // held; then its field is ready.
  gtk_widget_show(windows["prompt"]);
  gtk_window_present(GTK_WINDOW(windows["prompt"]));
  ASSERT_TRUE(pump_until(
      [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(windows["prompt"])); }, 60000));
  gtk_widget_grab_focus(entry);
  hold.ready("other");
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(hold.holding()) << "only its own window ends the hold";
  hold.ready("prompt");
  ASSERT_TRUE(pump_until([&] { return !hold.holding(); }));
  pump_until([&] { return text() == "hI there"; }, 60000);
  EXPECT_EQ(text(), "hI there");
  EXPECT_TRUE(keyboard_free());

  // Typing after the release goes straight on.
  type("x");
  pump_until([&] { return text() == "hI therex"; }, 60000);
  EXPECT_EQ(text(), "hI therex");
}

TEST_F(KeyboardHoldTest, NothingStaysHeldWhenThePromptCannotTakeTheKeys) {
  struct Case {
    const char* name;
    const char* label;
    bool use_time_limit;
  };
  const Case cases[] = {
      {"the window was never built", "missing", false},
      {"the window stayed hidden", "prompt", false},
      {"the time limit passed", "prompt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X11KeyboardHold limited(
        [this](const std::string& label) {
          return windows.count(label) ? windows[label] : nullptr;
        },
        std::chrono::milliseconds(c.use_time_limit ? 50 : 60000));
    ASSERT_TRUE(limited.hold(c.label));
    EXPECT_FALSE(keyboard_free());
    type("a b");
    if (!c.use_time_limit) limited.release();
    ASSERT_TRUE(pump_until([&] { return !limited.holding(); }, 60000));
    EXPECT_TRUE(keyboard_free());
    pump_until([] { return false; }, 50);
    EXPECT_EQ(text(), "");
  }
}

}  // namespace
}  // namespace tallyjot
