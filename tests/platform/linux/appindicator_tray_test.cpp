#include "platform/linux/appindicator_tray.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "desktop/tray_icon.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;
using testing::pump_until;
using Labels = std::vector<std::string>;

struct Tray : ::testing::Test {
  testing::TempDir temp;
  fs::path icons = temp.path();
  std::unique_ptr<AppIndicatorTrayHost> host;
  testing::SniWatcher watcher;
  std::vector<std::string> chosen;

  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  void SetUp() override {
    host = std::make_unique<AppIndicatorTrayHost>(icons.string());
    ASSERT_TRUE(watcher.ready());
  }

  TrayRecipe recipe(std::vector<MenuItem> menu, bool with_icon) {
    TrayRecipe r;
    r.menu = std::move(menu);
    if (with_icon) r.icon = *host->decode_png(tray_icon_png());
    r.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    return r;
  }

  // The icon file the item at index names.
  fs::path icon_file(std::size_t index) {
    GVariant* name = watcher.item_property(index, "IconName");
    GVariant* path = watcher.item_property(index, "IconThemePath");
    fs::path file;
    if (name != nullptr && path != nullptr) {
      file = fs::path(g_variant_get_string(path, nullptr)) /
             (std::string(g_variant_get_string(name, nullptr)) + ".png");
    }
    if (name != nullptr) g_variant_unref(name);
    if (path != nullptr) g_variant_unref(path);
    return file;
  }

  std::set<std::string> icon_folder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(icons))
      names.insert(entry.path().filename().string());
    return names;
  }
};

const std::vector<MenuItem> kEnglish = {
    {"open_prompt", "Open tallyjot"}, {"open_settings", "Settings"}, {"quit", "Quit"}};
const std::vector<MenuItem> kGerman = {
    {"open_prompt", "tallyjot öffnen"}, {"open_settings", "Einstellungen"}, {"quit", "Beenden"}};

TEST_F(Tray, TheMenuIsPublishedAndClicksReachTheHandler) {
  auto tray = host->build_tray(recipe(kEnglish, true));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(watcher.wait_for_items(1));
  ASSERT_TRUE(watcher.wait_for_labels(0, {"Open tallyjot", "Settings", "Quit"}));

  auto entries = watcher.menu(0);
  ASSERT_TRUE(watcher.click(0, entries[1].id));
  ASSERT_TRUE(pump_until([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, (Labels{"open_settings"}));

  // A new menu replaces the labels; the ids stay with their items.
  ASSERT_TRUE((*tray)->set_menu(kGerman).ok());
  ASSERT_TRUE(watcher.wait_for_labels(0, {"tallyjot öffnen", "Einstellungen", "Beenden"}));
  entries = watcher.menu(0);
  ASSERT_TRUE(watcher.click(0, entries[2].id));
  ASSERT_TRUE(pump_until([&] { return chosen.size() == 2; }));
  EXPECT_EQ(chosen.back(), "quit");
}

TEST_F(Tray, TheIconIsHandedOverAsAFileOfTheImage) {
  auto tray = host->build_tray(recipe(kEnglish, true));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(watcher.wait_for_items(1));
  fs::path file = icon_file(0);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), icons);
  GError* error = nullptr;
  GdkPixbuf* written = gdk_pixbuf_new_from_file(file.c_str(), &error);
  ASSERT_NE(written, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(written), 518);
  EXPECT_EQ(gdk_pixbuf_get_height(written), 518);
  g_object_unref(written);
}

TEST_F(Tray, StartAfterStartTheIconIsOneFile) {
  std::vector<std::shared_ptr<tallyjot::Tray>> trays;
  for (int start = 0; start < 3; ++start) {
    // Each start is a new host on the same folder.
    host = std::make_unique<AppIndicatorTrayHost>(icons.string());
    auto tray = host->build_tray(recipe(kEnglish, true));
    ASSERT_TRUE(tray.ok()) << tray.error();
    trays.push_back(*tray);
  }
  auto files = icon_folder();
  ASSERT_EQ(files.size(), 1u) << files.size();
  EXPECT_EQ(fs::path(*files.begin()).extension(), ".png");
}

// The pid of a process that has ended.
pid_t ended_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(Tray, BuildingATrayClearsTheIconsEarlierRunsLeft) {
  const std::string ended = std::to_string(ended_pid());
  const std::string alive = std::to_string(::getpid());
  const std::set<std::string> leftovers = {
      "tray-icon-" + ended + "-1.png",  // per start, older versions
      "tray-icon-" + ended + "-2.png",
      "tray-icon-0123456789abcdef.png",                    // another image
      "tray-icon-0123456789abcdef.png." + ended + ".tmp",  // half written
  };
  const std::set<std::string> kept = {
      "tray-icon-" + alive + "-1.png",  // its program still runs
      "tray-icon-0123456789abcdef.png." + alive + ".tmp",
      "tray-icon-0123456789ABCDEF.png",
      "tray-icon-0123.png",
      "tray-icon-x-1.png",
      "tray-icon-" + ended + "-1.png.bak",
      "notes.png",
  };
  for (const auto& name : leftovers) std::ofstream(icons / name) << "old";
  for (const auto& name : kept) std::ofstream(icons / name) << "theirs";
  fs::create_directory(icons / "tray-icon-fedcba9876543210.png");

  // Two trays of this run with two images: the second keeps the first's icon.
  auto first = host->build_tray(recipe(kEnglish, true));
  ASSERT_TRUE(first.ok()) << first.error();
  TrayRecipe red = recipe(kEnglish, false);
  red.icon = RgbaImage{2, 2, std::vector<std::uint8_t>(16, 0xff)};
  auto second = host->build_tray(std::move(red));
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(watcher.wait_for_items(2));

  std::set<std::string> expected = kept;
  expected.insert("tray-icon-fedcba9876543210.png");
  for (std::size_t i : {0u, 1u}) expected.insert(icon_file(i).filename().string());
  EXPECT_EQ(expected.size(), kept.size() + 3);
  EXPECT_EQ(icon_folder(), expected);
}

TEST_F(Tray, ATrayWithoutAnIconStillHasItsMenu) {
  auto tray = host->build_tray(recipe(kEnglish, false));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_TRUE(watcher.wait_for_items(1));
  EXPECT_TRUE(watcher.wait_for_labels(0, {"Open tallyjot", "Settings", "Quit"}));
}

// No watcher in this test's own session bus until the tray is built.
TEST(TrayWithoutHost, SaysNoHostIsRunningAndRegistersWithAWatcherThatStartsLater) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  testing::TempDir temp;
  AppIndicatorTrayHost host(temp.path().string());
  TrayRecipe r;
  r.menu = kEnglish;
  auto tray = host.build_tray(std::move(r));
  ASSERT_TRUE(tray.ok()) << tray.error();
  EXPECT_FALSE((*tray)->host_running());
  pump_until([] { return false; }, 300);

  testing::SniWatcher watcher;
  ASSERT_TRUE(watcher.ready());
  ASSERT_TRUE(watcher.wait_for_items(1));
  EXPECT_TRUE(watcher.wait_for_labels(0, {"Open tallyjot", "Settings", "Quit"}));
  TrayRecipe again;
  again.menu = kEnglish;
  auto second = host.build_tray(std::move(again));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE((*second)->host_running());
}

TEST(DecodePng, TheBuiltInIconAndDamagedData) {
  AppIndicatorTrayHost host("/tmp");
  auto icon = host.decode_png(tray_icon_png());
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 518);
  EXPECT_EQ(icon->height, 518);
  ASSERT_EQ(icon->pixels.size(), 518u * 518u * 4u);
  EXPECT_EQ(icon->pixels[3], 0);  // a transparent corner
  std::size_t centre = (259u * 518u + 259u) * 4u;
  EXPECT_EQ(icon->pixels[centre + 3], 255);

  auto bytes = tray_icon_png();
  EXPECT_FALSE(host.decode_png(bytes.first(bytes.size() / 2)).ok());
  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto damaged = host.decode_png(junk);
  ASSERT_FALSE(damaged.ok());
  EXPECT_FALSE(damaged.error().empty());
  EXPECT_FALSE(host.decode_png({}).ok());
  std::vector<std::uint8_t> flipped(bytes.begin(), bytes.end());
  flipped[flipped.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
  EXPECT_FALSE(host.decode_png(flipped).ok());
}

}  // namespace
}  // namespace tallyjot
