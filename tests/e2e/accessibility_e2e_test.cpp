// The real program as a screen reader meets it: its windows and controls in
// the desktop's accessibility tree (AT-SPI, read over its own D-Bus bus),
// where the focus is after the shortcut, and the alert of a failed add.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "support/e2e_session.hpp"
#include "support/notion_standin.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

// One accessible object as the tree has it.
struct Node {
  std::string role;
  std::string name;
  bool focused = false;
  bool showing = false;
  int depth = 0;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
  return out << std::string(2 * n.depth, ' ') << n.role << " \"" << n.name << "\""
             << (n.focused ? " (focused)" : "");
}

// The names of AT-SPI's roles (AtspiRole) that the tests look at.
std::string role_name(guint32 role) {
  static const std::map<guint32, std::string> names = {
      {2, "alert"},          {7, "check box"},     {11, "combo box"},    {16, "dialog"},
      {20, "filler"},        {23, "frame"},        {29, "label"},        {31, "list"},
      {32, "list item"},     {33, "menu"},         {35, "menu item"},    {37, "page tab"},
      {40, "password text"}, {43, "push button"},  {44, "radio button"}, {49, "scroll pane"},
      {51, "slider"},        {52, "spin button"},  {61, "text"},         {62, "toggle button"},
      {75, "application"},   {79, "entry"},        {83, "heading"},      {85, "section"},
      {88, "link"},          {95, "document web"}, {98, "list box"},     {101, "notification"},
      {116, "static"}};
  auto found = names.find(role);
  return found != names.end() ? found->second : "role " + std::to_string(role);
}

// A client of the session's accessibility bus, as a screen reader is.
class Atspi {
 public:
  Atspi() {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr) return;
    // what a screen reader sets when it starts: toolkits then build their trees
    GVariant* set = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (set != nullptr) g_variant_unref(set);
    GVariant* address = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    g_object_unref(session);
    if (address == nullptr) return;
    const gchar* text = nullptr;
    g_variant_get(address, "(&s)", &text);
    bus_ = g_dbus_connection_new_for_address_sync(
        text,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
  }
  ~Atspi() {
    if (bus_ != nullptr) g_object_unref(bus_);
  }
  Atspi(const Atspi&) = delete;
  Atspi& operator=(const Atspi&) = delete;

  bool connected() const { return bus_ != nullptr; }

  // Every object of the applications named `app`, depth first, the web
  // pages' objects (in the web processes) with them.
  std::vector<Node> tree(const std::string& app) {
    std::vector<Node> nodes;
    for (const auto& [bus, path] :
         children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
      if (name(bus, path) == app) walk(bus, path, nodes, 0);
    }
    return nodes;
  }

 private:
  using Ref = std::pair<std::string, std::string>;

  GVariant* call(const std::string& bus, const std::string& path, const char* iface,
                 const char* method, GVariant* args, const char* type) {
    return g_dbus_connection_call_sync(bus_, bus.c_str(), path.c_str(), iface, method, args,
                                       G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
  }

  // Child by child, as screen readers ask: GetChildren leaves out the web
  // view's document, which lives in the web process.
  std::vector<Ref> children(const std::string& bus, const std::string& path) {
    std::vector<Ref> refs;
    GVariant* count = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)");
    if (count == nullptr) return refs;
    GVariant* value = nullptr;
    g_variant_get(count, "(v)", &value);
    const int n =
        g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(count);
    for (int i = 0; i < n && i < 500; ++i) {
      GVariant* child = call(bus, path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                             g_variant_new("(i)", i), "((so))");
      if (child == nullptr) continue;
      const gchar* child_bus = nullptr;
      const gchar* child_path = nullptr;
      g_variant_get(child, "((&s&o))", &child_bus, &child_path);
      if (std::string(child_path) != "/org/a11y/atspi/null")
        refs.emplace_back(child_bus, child_path);
      g_variant_unref(child);
    }
    return refs;
  }

  std::string name(const std::string& bus, const std::string& path) {
    GVariant* answer = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
    if (answer == nullptr) return {};
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : "";
    g_variant_unref(value);
    g_variant_unref(answer);
    return text;
  }

  void walk(const std::string& bus, const std::string& path, std::vector<Node>& nodes, int depth) {
    if (depth > 60 || nodes.size() > 4000) return;
    Node node;
    node.depth = depth;
    node.name = name(bus, path);
    if (GVariant* role = call(bus, path, "org.a11y.atspi.Accessible", "GetRole", nullptr, "(u)")) {
      guint32 number = 0;
      g_variant_get(role, "(u)", &number);
      node.role = role_name(number);
      g_variant_unref(role);
    }
    if (GVariant* state =
            call(bus, path, "org.a11y.atspi.Accessible", "GetState", nullptr, "(au)")) {
      GVariantIter* iter = nullptr;
      g_variant_get(state, "(au)", &iter);
      std::vector<guint32> words;
      guint32 word = 0;
      while (g_variant_iter_next(iter, "u", &word)) words.push_back(word);
      g_variant_iter_free(iter);
      g_variant_unref(state);
      auto has = [&](unsigned bit) {
        return words.size() > bit / 32 && (words[bit / 32] & (1u << (bit % 32))) != 0;
      };
      constexpr unsigned kFocused = 12, kShowing = 25;
      node.focused = has(kFocused);
      node.showing = has(kShowing);
    }
    nodes.push_back(node);
    for (const auto& [child_bus, child_path] : children(bus, path)) {
      walk(child_bus, child_path, nodes, depth + 1);
    }
  }

  GDBusConnection* bus_ = nullptr;
};

bool set_activation_runtime_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session == nullptr) return false;
  GVariantBuilder vars;
  g_variant_builder_init(&vars, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&vars, "{ss}", "XDG_RUNTIME_DIR", dir.c_str());
  GVariant* done = g_dbus_connection_call_sync(
      session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "UpdateActivationEnvironment", g_variant_new("(a{ss})", &vars), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  g_object_unref(session);
  if (done == nullptr) return false;
  g_variant_unref(done);
  return true;
}

// The roles of controls a user acts on, each of which needs a name.
const std::set<std::string> kControls = {
    "push button", "toggle button", "radio button", "check box", "combo box",
    "entry",       "password text", "page tab",     "link",      "menu item",
    "list item",   "spin button",   "slider"};

std::string listing(const std::vector<Node>& nodes) {
  std::ostringstream out;
  for (const auto& n : nodes) out << n << "\n";
  return out.str();
}

const Node* find(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.role == role && n.name == name) return &n;
  }
  return nullptr;
}

// Where the keyboard focus is: the innermost focused object (the web view and
// its document are focused while something inside them is).
const Node* focus_of(const std::vector<Node>& nodes) {
  const Node* inner = nullptr;
  for (const auto& n : nodes) {
    if (n.focused && (inner == nullptr || n.depth > inner->depth)) inner = &n;
  }
  return inner;
}

std::vector<Node> unnamed_controls(const std::vector<Node>& nodes) {
  std::vector<Node> out;
  for (const auto& n : nodes) {
    if (n.showing && kControls.count(n.role) != 0 && n.name.empty()) out.push_back(n);
  }
  return out;
}

struct ScreenReader : ProgramTest {
  WindowManager wm;
  SniWatcher watcher;
  NotionStandin notion;
  const char* bridge_off = std::getenv("NO_AT_BRIDGE");
  std::string saved_bridge_off = bridge_off != nullptr ? bridge_off : "";

  void SetUp() override {
    ASSERT_TRUE(wm.managing()) << wm.log();
    ASSERT_TRUE(watcher.ready());
    // The accessibility bus the session starts keeps its socket in the
    // runtime folder (else in the user's cache): this test's own.
    ASSERT_TRUE(set_activation_runtime_dir(home / "a11y"));
    // the program speaks to the accessibility bus, as on a desktop
    ::unsetenv("NO_AT_BRIDGE");
  }
  void TearDown() override {
    if (bridge_off != nullptr) ::setenv("NO_AT_BRIDGE", saved_bridge_off.c_str(), 1);
  }

  // Waits until the program's tree satisfies `ok`; the last tree read.
  std::vector<Node> wait_tree(Atspi& atspi,
                              const std::function<bool(const std::vector<Node>&)>& ok) {
    std::vector<Node> nodes;
    pump_until(
        [&] {
          nodes = atspi.tree(kIdentifier);
          return ok(nodes);
        },
        kPatienceMs);
    return nodes;
  }
};

TEST_F(ScreenReader, NamesEveryControlOfTheSettingsWindowAndItsTitle) {
  Atspi atspi;
  ASSERT_TRUE(atspi.connected());
  auto program = start();
  ASSERT_TRUE(wait_window("tallyjot", [](auto& w) { return w && w->viewable; }))
      << joined(program->err());
  auto landing =
      wait_tree(atspi, [](auto& nodes) { return find(nodes, "push button", "Let's start"); });
  ASSERT_TRUE(find(landing, "frame", "tallyjot")) << listing(landing);
  ASSERT_TRUE(find(landing, "push button", "Let's start")) << listing(landing);
  EXPECT_TRUE(find(landing, "heading", "YOUR tallyjot with just a key")) << listing(landing);
  EXPECT_EQ(unnamed_controls(landing).size(), 0u) << listing(unnamed_controls(landing));

  // the start button has the focus; Enter leads to the key step and its field
  press("Return");
  auto key_step = wait_tree(atspi, [](auto& nodes) {
    const Node* focus = focus_of(nodes);
    return focus != nullptr && focus->name == "Notion API Key";
  });
  const Node* field = focus_of(key_step);
  ASSERT_TRUE(field != nullptr && field->name == "Notion API Key") << listing(key_step);
  EXPECT_EQ(field->role, "password text") << *field;
  EXPECT_TRUE(find(key_step, "push button", "Close")) << listing(key_step);
  EXPECT_TRUE(find(key_step, "push button", "Test Connection")) << listing(key_step);
  EXPECT_EQ(unnamed_controls(key_step).size(), 0u) << listing(unnamed_controls(key_step));
}

TEST_F(ScreenReader, PutsTheFocusInThePromptsFieldAndAnnouncesAFailedAddOnce) {
  notion.answer_path("GET", "/v1/databases/db1",
                     {200, R"({"object": "database", "id": "db1", "properties": {
    "Name": {"id": "title", "name": "Name", "type": "title", "title": {}},
    "Due": {"id": "d1", "name": "Due", "type": "date", "date": {}}}})"});
  notion.answer_path("POST", "/v1/pages",
                     {400, R"({"object": "error", "status": 400, "code": "validation_error",
                              "message": "Name is not a property"})"});
  const std::map<std::string, std::string> extra = {
      {"TALLYJOT_TEST_NOTION_BASE", notion.base_url()}};
  {
    std::unique_ptr<WebDriver> first_driver;
    auto first = start_driven(first_driver, extra);
    ASSERT_TRUE(first_driver->switch_to_label("main"));
    ASSERT_EQ(first_driver->call(
                  "window.__TALLYJOT__.invoke('save_settings_to_store', {apiKey: 'secret_e2e', "
                  "databaseId: 'db1', databaseTitle: 'Inbox', shortcut: "
                  "'CommandOrControl+Shift+M', promptMode: 'default', selectedProperties: ['Due'], "
                  "hasSeenTutorial: true, language: 'en'})"),
              Json({{"ok", nullptr}}));
  }
  watcher.forget_items();
  Atspi atspi;
  ASSERT_TRUE(atspi.connected());
  auto program = start(extra);
  ASSERT_TRUE(
      program->wait_for_out("App is ready. Use the global shortcut to open quick add prompt."))
      << joined(program->out());

  press("ctrl+shift+m");
  ASSERT_TRUE(wait_window("Add to tallyjot", [](auto& w) { return w && w->viewable; }))
      << joined(program->out());
  // the screen reader's focus is on the page's field, not on a part of the window
  auto opened = wait_tree(atspi, [](auto& nodes) {
    const Node* focus = focus_of(nodes);
    return focus != nullptr && focus->name == "Name";
  });
  const Node* focus = focus_of(opened);
  ASSERT_TRUE(focus != nullptr && focus->name == "Name") << listing(opened);
  EXPECT_TRUE(focus->role == "entry" || focus->role == "text") << *focus;
  ASSERT_TRUE(find(opened, "frame", "Add to tallyjot")) << listing(opened);
  EXPECT_EQ(unnamed_controls(opened).size(), 0u) << listing(unnamed_controls(opened));

  // the title, then on through the date to the notes, where the page is added
  ASSERT_EQ(std::system("xdotool type --delay 40 -- 'Oops'"), 0);
  press("ctrl+Return");
  press("ctrl+Return");
  auto notes = wait_tree(atspi, [](auto& nodes) {
    const Node* inner = focus_of(nodes);
    return inner != nullptr && inner->name == "Notes";
  });
  ASSERT_TRUE(focus_of(notes) != nullptr && focus_of(notes)->name == "Notes") << listing(notes);
  press("ctrl+Return");
  auto failed = wait_tree(atspi, [](auto& nodes) {
    for (const auto& n : nodes) {
      if (n.role == "alert") return true;
    }
    return false;
  });
  std::vector<Node> alerts;
  for (const auto& n : failed) {
    if (n.role == "alert") alerts.push_back(n);
  }
  ASSERT_EQ(alerts.size(), 1u) << listing(failed);
  bool said = false;
  for (const auto& n : failed) {
    said = said || n.name.find("Failed to save to Notion") != std::string::npos;
  }
  EXPECT_TRUE(said) << listing(failed);
}

}  // namespace
}  // namespace tallyjot::testing
