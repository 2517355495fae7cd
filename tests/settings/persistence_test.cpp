#include "settings/persistence.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>

#include "core/text/base64.hpp"
#include "settings/language.hpp"
#include "settings/prompt_style.hpp"
#include "settings/settings_commands.hpp"
#include "settings/stored_key.hpp"
#include "settings_fixture.hpp"

namespace tallyjot {
namespace {

using testing::Line;
using testing::slurp;
using testing::spit;

namespace fs = std::filesystem;

const std::string kKey = "secret_abc";

SettingsSave full_save() {
  SettingsSave s;
  s.api_key = kKey;
  s.database_id = "db1";
  s.database_title = "Aufgaben – Büro";
  s.shortcut = "Alt+K";
  s.prompt_mode = "minimal";
  s.selected_properties = std::vector<std::string>{"Name", "Due"};
  s.has_seen_tutorial = true;
  s.language = "de";
  return s;
}

// The names in a folder.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string golden(const char* name) {
  return slurp(fs::path(TALLYJOT_TEST_AREA_DIR) / "golden" / name);
}

struct Persistence : testing::SettingsTest {};

TEST_F(Persistence, FirstStartWithNoFilesKeepsTheDefaults) {
  load_settings_from_store(app());
  std::string settings = file(kSettingsFile).string();
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Loading settings from store...",
                         "Config directory path: " + config.string(),
                         "Expected settings path: " + settings,
                         "Warning: Config directory does not exist",
                         "Successfully got store reference",
                         "Failed to load settings, using defaults: cannot read " + settings +
                             ": No such file or directory",
                     }));
  EXPECT_FALSE(state().setup_completed.get());
  EXPECT_EQ(state().shortcut.get(), kDefaultShortcut);
  EXPECT_EQ(state().prompt_mode.get(), kDefaultPromptMode);
  EXPECT_TRUE(state().notion_api_key.get().empty());
}

TEST_F(Persistence, SavedSettingsComeBackAtTheNextStart) {
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  EXPECT_EQ(take_lines(),
            (std::vector<Line>{
                {Stream::out,
                 "Saving settings to store: database_id=db1, title=Aufgaben – Büro, "
                 "shortcut=Alt+K, language=de"},
                {Stream::out, "Config directory path: " + config.string()},
                {Stream::out, "Config directory doesn't exist, creating it..."},
                {Stream::out, "Config directory created successfully"},
                {Stream::out, "Successfully wrote test file to config directory"},
                {Stream::out, "Successfully created/got store"},
                {Stream::out, "setup_completed status: true"},
                {Stream::out, "Setting API key in store (length: 10)"},
                {Stream::out, "Setting database ID in store: db1"},
                {Stream::out, "Setting database title in store: Aufgaben – Büro"},
                {Stream::out, "Setting shortcut in store: Alt+K"},
                {Stream::out, "Setting prompt_mode in store: minimal"},
                {Stream::out, "Setting selected properties in store: [\"Name\", \"Due\"]"},
                {Stream::out, "Setting tutorial state in store: true"},
                {Stream::out, "Setting language in store: de"},
                {Stream::out, "Setting setup_completed in store: true"},
                {Stream::out, "Settings saved to disk successfully"},
            }));
  EXPECT_EQ(slurp(file(kSettingsFile)), golden("settings.json"));
  EXPECT_FALSE(fs::exists(file(kProbeFile)));
  EXPECT_FALSE(fs::exists(file(kFallbackFile)));

  restart();
  load_settings_from_store(app());
  const std::string settings = file(kSettingsFile).string();
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Loading settings from store...",
                         "Config directory path: " + config.string(),
                         "Expected settings path: " + settings,
                         "Config directory exists",
                         "Settings file exists at: " + settings,
                         "Successfully read settings file, content length: " +
                             std::to_string(golden("settings.json").size()),
                         "Successfully got store reference",
                         "Successfully loaded settings from disk",
                         "Loaded API key from store (length: 10)",
                         "Loaded database ID from store: db1",
                         "Loaded database title from store: Aufgaben – Büro",
                         "Loaded shortcut from store: Alt+K",
                         "Loaded prompt_mode from store: minimal",
                         "Loaded setup_completed status: true",
                         "Loaded selected properties from store: [\"Name\", \"Due\"]",
                         "Loaded tutorial state from store: true",
                         "Loaded language from store: de",
                         "Settings loaded from disk successfully: 9 values loaded",
                         "✅ All required settings present - marking setup as completed",
                         "  - API key: 10 chars",
                         "  - Database ID: db1",
                         "  - Selected properties: 2 items",
                         "  - Shortcut: Alt+K",
                         "  - Prompt mode: minimal",
                     }));
  EXPECT_EQ(state().notion_api_key.get(), kKey);
  EXPECT_EQ(state().notion_database_title.get(), "Aufgaben – Büro");
  EXPECT_EQ(state().selected_properties.get(), (std::vector<std::string>{"Name", "Due"}));
  EXPECT_TRUE(state().has_seen_tutorial.get());
  EXPECT_EQ(state().language.get(), "de");
  EXPECT_TRUE(state().setup_completed.get());
}

TEST_F(Persistence, WrongMemberTypesAreSkippedAndTheRuleDecides) {
  spit(file(kSettingsFile), R"({
    "notion_api_key": 42, "notion_database_id": "db1", "notion_database_title": null,
    "shortcut": ["x"], "prompt_mode": "fancy", "setup_completed": true,
    "selected_properties": ["Name", 7, {"a": 1}], "has_seen_tutorial": "yes", "language": "fr",
    "unknown": {"kept": true}})");
  load_settings_from_store(app());
  auto got = texts();
  EXPECT_TRUE(has_line("Loaded selected properties from store: [\"Name\"]"));
  EXPECT_TRUE(has_line("Settings loaded from disk successfully: 5 values loaded"));
  EXPECT_EQ(state().prompt_mode.get(), "fancy");
  EXPECT_EQ(state().language.get(), "fr");
  EXPECT_EQ(state().shortcut.get(), kDefaultShortcut);
  EXPECT_FALSE(state().has_seen_tutorial.get());
  EXPECT_EQ(state().selected_properties.get(), (std::vector<std::string>{"Name"}));
  // The key is missing, so a stored true does not stand.
  EXPECT_FALSE(state().setup_completed.get());
  std::vector<std::string> tail(got.end() - 6, got.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "❌ Setup incomplete - missing required settings:", "  - API key: MISSING",
                      "  - Database ID: present", "  - Selected properties: 1 items",
                      "  - Shortcut: present", "  - Prompt mode: present"}));
}

TEST_F(Persistence, SetupCompletedWithNoSelectionIsRecomputed) {
  spit(file(kSettingsFile),
       R"({"notion_api_key": "k", "notion_database_id": "d", "setup_completed": true,
                                "selected_properties": []})");
  load_settings_from_store(app());
  EXPECT_TRUE(has_line("Loaded setup_completed status: true"));
  EXPECT_TRUE(has_line("  - Selected properties: 0 items (MISSING)"));
  EXPECT_FALSE(state().setup_completed.get());
}

TEST_F(Persistence, BrokenStoreFileFallsBackToTheFallbackFile) {
  spit(file(kFallbackFile),
       R"({"has_seen_tutorial": true, "language": "de", "notion_api_key": "plain-key",
    "notion_database_id": "db9", "notion_database_title": null, "prompt_mode": "default",
    "selected_properties": ["A"], "setup_completed": false, "shortcut": null})");
  for (const std::string& broken :
       {std::string("{\"notion_database_id\": "), std::string("\x00\x01\xfe", 3),
        std::string("[\"not an object\"]"), std::string(4000, '{')}) {
    restart();
    state().notion_database_title.set("kept");
    spit(file(kSettingsFile), broken);
    take_lines();
    load_settings_from_store(app());
    auto got = texts();
    auto at = std::find(got.begin(), got.end(), "Found fallback settings file, attempting to load");
    ASSERT_NE(at, got.end());
    EXPECT_EQ(
        std::vector<std::string>(at, got.end()),
        (std::vector<std::string>{
            "Found fallback settings file, attempting to load", "Read fallback settings file",
            "Parsed fallback settings JSON", "Loading API key from fallback (length: 9)",
            "Loading database ID from fallback: db9", "Loading prompt_mode from fallback: default",
            "Loading setup_completed status from fallback: false",
            "Loading selected properties from fallback: [\"A\"]",
            "Loading tutorial state from fallback: true", "Loading language from fallback: de",
            "✅ All required settings present in fallback - marking setup as completed"}));
    EXPECT_EQ(state().notion_database_title.get(), "kept");
    EXPECT_EQ(state().notion_api_key.get(), "plain-key");
    EXPECT_TRUE(state().setup_completed.get());
  }
}

TEST_F(Persistence, UnusableFallbackFileLoadsNothing) {
  spit(file(kSettingsFile), "not json");
  struct Case {
    std::string content;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {"{\"language\": ", "Failed to parse fallback settings JSON: "},
           {"[1, 2, 3]", "❌ Setup incomplete in fallback - missing required settings"},
           {std::string(1000, '['), "Failed to parse fallback settings JSON: "}}) {
    restart();
    spit(file(kFallbackFile), c.content);
    take_lines();
    load_settings_from_store(app());
    auto got = texts();
    EXPECT_EQ(got.back().substr(0, c.line.size()), c.line) << got.back();
    EXPECT_EQ(state().language.get(), "");
  }
}

TEST_F(Persistence, EmptyKeyAndIdNeverEraseStoredOnes) {
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  state().setup_completed.set(true);
  SettingsSave empty;
  ASSERT_TRUE(save_settings_to_store(app(), empty));
  EXPECT_FALSE(has_line("Setting API key in store (length: 0)"));
  Json saved = stored();
  EXPECT_EQ(saved["notion_database_id"], "db1");
  EXPECT_EQ(plain_key_form(app(), saved["notion_api_key"].get<std::string>()), kKey);
  EXPECT_EQ(saved["setup_completed"], true);
  EXPECT_EQ(saved["shortcut"], "Alt+K");
}

TEST_F(Persistence, StoreSaveFailingWritesTheFallbackFile) {
  fs::create_directories(file(kSettingsFile) / "in-the-way");
  state().prompt_mode.set("minimal");
  state().selected_properties.set({"Name", "Due"});
  state().has_seen_tutorial.set(true);
  state().language.set("de");
  state().setup_completed.set(true);
  SettingsSave s;
  s.api_key = kKey;
  s.database_id = "db1";
  ASSERT_TRUE(save_settings_to_store(app(), s));
  auto got = take_lines();
  std::vector<Line> tail(got.end() - 3, got.end());
  ASSERT_EQ(tail[0].stream, Stream::err);
  EXPECT_EQ(tail[0].text.rfind("Failed to save settings to disk: ", 0), 0u);
  EXPECT_EQ(tail[1], (Line{Stream::out, "Attempting fallback save method..."}));
  EXPECT_EQ(tail[2], (Line{Stream::out,
                           "Fallback settings file saved to: " + file(kFallbackFile).string()}));
  EXPECT_EQ(slurp(file(kFallbackFile)), golden("settings_fallback.json"));

  // A file that only reached the fallback loads from it at the next start.
  restart();
  load_settings_from_store(app());
  EXPECT_TRUE(has_line("Loading API key from fallback (length: 10)"));
  EXPECT_EQ(state().notion_api_key.get(), kKey);
  EXPECT_TRUE(state().setup_completed.get());
}

TEST_F(Persistence, BothWritesFailingIsAnError) {
  fs::create_directories(file(kSettingsFile) / "in-the-way");
  fs::create_directories(file(kFallbackFile) / "in-the-way");
  SettingsSave s;
  s.api_key = kKey;
  s.database_id = "db1";
  auto saved = save_settings_to_store(app(), s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to save settings to disk: ", 0), 0u);
  auto got = take_lines();
  EXPECT_EQ(got[got.size() - 3], (Line{Stream::err, saved.error()}));
  EXPECT_EQ(got.back().stream, Stream::err);
  EXPECT_EQ(got.back().text.rfind("Fallback save also failed: ", 0), 0u);
}

TEST_F(Persistence, FailedProbeIsOnlyReported) {
  fs::create_directories(file(kProbeFile) / "in-the-way");
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  auto got = take_lines();
  EXPECT_EQ(got[3].stream, Stream::err);
  EXPECT_EQ(got[3].text.rfind("Failed to write test file to config directory: ", 0), 0u);
  EXPECT_EQ(got.back().text, "Settings saved to disk successfully");
}

// Makes a folder unwritable: by its mode, or for the superuser, whom modes do
// not bind, by the file system's immutable flag.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path dir) : dir_(std::move(dir)), root_(geteuid() == 0) {
    if (!root_) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
      held_ = true;
    } else {
      held_ = set_immutable(true);
    }
  }
  ~ReadOnlyFolder() {
    if (!held_) return;
    if (root_) {
      set_immutable(false);
    } else {
      fs::permissions(dir_, fs::perms::owner_all);
    }
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool held() const { return held_; }

 private:
  bool set_immutable(bool on) {
    int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  fs::path dir_;
  bool root_;
  bool held_ = false;
};

TEST_F(Persistence, ReadOnlyFolderGivesTheStoresOwnOutcome) {
  fs::create_directories(config);
  Status saved;
  {
    ReadOnlyFolder read_only(config);
    if (!read_only.held())
      GTEST_SKIP() << "this file system cannot make a folder read-only for the superuser";
    saved = save_settings_to_store(app(), full_save());
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(has_line("Attempting fallback save method..."));
  auto got = take_lines();
  EXPECT_EQ(got[3].text.rfind("Failed to write test file to config directory: ", 0), 0u);
}

TEST_F(Persistence, FolderFailuresAreTheSavesError) {
  struct Case {
    std::function<Result<fs::path>()> resolve;
    std::string prefix;
  };
  spit(temp.path() / "a-file", "x");
  for (const Case& c :
       std::vector<Case>{{[]() -> Result<fs::path> { return Error{"no home"}; },
                          "Failed to get app config directory: no home"},
                         {[this]() -> Result<fs::path> { return temp.path() / "a-file" / "app"; },
                          "Failed to create config directory: "}}) {
    SettingsStore store(c.resolve, run->runtime);
    app().platform().settings_store = &store;
    take_lines();
    auto saved = save_settings_to_store(app(), full_save());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind(c.prefix, 0), 0u) << saved.error();
    EXPECT_EQ(take_lines().back(), (Line{Stream::err, saved.error()}));
    app().platform().settings_store = nullptr;
  }
  load_settings_from_store(app());
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Loading settings from store...", "Failed to get config directory path",
                         "Store not found, using defaults: no settings store on this system"}));
}

TEST_F(Persistence, KeyWrittenInClearLoadsAndIsSealedAtTheNextSave) {
  spit(file(kSettingsFile), R"({"notion_api_key": "secret_plain_key"})");
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_api_key.get(), "secret_plain_key");
  SettingsSave s;
  s.api_key = state().notion_api_key.get();
  ASSERT_TRUE(save_settings_to_store(app(), s));
  const std::string text = slurp(file(kSettingsFile));
  EXPECT_EQ(text.find("secret_plain_key"), std::string::npos);
  EXPECT_EQ(plain_key_form(app(), stored()["notion_api_key"].get<std::string>()),
            "secret_plain_key");
}

TEST_F(Persistence, AKeyThatCannotBeProtectedIsNotWritten) {
  protector.refuse = true;
  auto saved = save_settings_to_store(app(), full_save());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to protect API key: protector refused");
  EXPECT_FALSE(fs::exists(file(kSettingsFile)));
  // An empty key needs no protection.
  SettingsSave no_key;
  no_key.database_id = "db1";
  EXPECT_TRUE(save_settings_to_store(app(), no_key));
}

TEST_F(Persistence, HugeAndOddContentLoadsWhatIsValid) {
  Json doc = Json::object();
  Json big = Json::array();
  for (int i = 0; i < 50000; ++i) big.push_back(i % 2 ? Json("p" + std::to_string(i)) : Json(i));
  doc["selected_properties"] = big;
  doc["notion_database_id"] = std::string(1 << 20, 'x');
  doc["language"] = "\xc3\xa9";
  spit(file(kSettingsFile), doc.dump());
  load_settings_from_store(app());
  EXPECT_EQ(state().selected_properties.get().size(), 25000u);
  EXPECT_EQ(state().notion_database_id.get().size(), 1u << 20);
  EXPECT_EQ(state().language.get(), "é");
}

// Every kind of save this run makes; none of them gives a key.
void save_everything_but_the_key(App& app) {
  ASSERT_TRUE(set_tutorial_seen(app));
  ASSERT_TRUE(save_selected_properties(app, {"Name"}, {}));
  ASSERT_TRUE(save_shortcut_config(app, "Alt+J"));
  ASSERT_TRUE(save_prompt_mode_setting(app, "default"));
  ASSERT_TRUE(save_language_setting(app, "en", {}));
  ASSERT_TRUE(toggle_prompt_mode(app, {}));
  SettingsSave no_key;
  no_key.database_id = "db2";
  ASSERT_TRUE(save_settings_to_store(app, no_key));
}

// What save_settings does with a key, without its later reload.
void enter_key(App& app, const std::string& key) {
  app.state().notion_api_key.set(key);
  SettingsSave s;
  s.api_key = key;
  s.database_id = "db1";
  ASSERT_TRUE(save_settings_to_store(app, s));
}

TEST_F(Persistence, ASealedKeyThatDoesNotOpenIsKeptAsItIsUntilANewKey) {
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  const std::string sealed = stored()["notion_api_key"].get<std::string>();
  EXPECT_EQ(sealed.rfind(std::string(kSealedKeyMarker), 0), 0u) << sealed;

  protector.locked = true;
  restart();
  take_lines();
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_api_key.get(), "");
  // The setup is done; only the key is unavailable for now.
  EXPECT_TRUE(state().setup_completed.get());
  auto got = take_lines();
  std::vector<Line> errors;
  for (const auto& l : got) {
    if (l.stream == Stream::err) errors.push_back(l);
    EXPECT_EQ(l.text.find(kKey), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find(sealed), std::string::npos) << l.text;
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text,
            "❌ The stored API key cannot be opened; it stays unavailable this run and is kept on "
            "disk as it is until "
            "a new key is entered: the keyring is locked");
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Line& l) {
    return l.text == "Settings loaded from disk successfully: 8 values loaded";
  }));

  save_everything_but_the_key(app());
  EXPECT_EQ(stored()["notion_api_key"], sealed);
  EXPECT_EQ(stored()["language"], "en");

  // Also when only the fallback file can be written.
  fs::remove(file(kSettingsFile));
  fs::create_directories(file(kSettingsFile) / "in-the-way");
  ASSERT_TRUE(set_tutorial_seen(app()));
  EXPECT_EQ(Json::parse(slurp(file(kFallbackFile)))["notion_api_key"], sealed);
  fs::remove_all(file(kSettingsFile));

  // The key is back once its protection opens again (here from the
  // fallback file, as the store file is gone).
  protector.locked = false;
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().notion_api_key.get(), kKey);

  // A key the user enters replaces the one that did not open.
  protector.locked = true;
  restart();
  load_settings_from_store(app());
  enter_key(app(), "ntn_new_key");
  ASSERT_TRUE(set_tutorial_seen(app()));
  protector.locked = false;
  EXPECT_EQ(plain_key_form(app(), stored()["notion_api_key"].get<std::string>()), "ntn_new_key");
}

TEST_F(Persistence, AStoredKeyThatOpensLaterIsTakenWhenNextNeeded) {
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  protector.locked = true;
  restart();
  load_settings_from_store(app());
  reopen_stored_key(app());
  EXPECT_EQ(state().notion_api_key.get(), "");
  EXPECT_TRUE(state().setup_completed.get());

  protector.locked = false;
  take_lines();
  reopen_stored_key(app());
  EXPECT_EQ(state().notion_api_key.get(), kKey);
  EXPECT_TRUE(state().setup_completed.get());
  EXPECT_EQ(
      take_lines(),
      (std::vector<Line>{{Stream::out, "✅ The stored API key could be opened now (length: 10)"}}));
  reopen_stored_key(app());
  EXPECT_TRUE(take_lines().empty());

  // A key entered in the meantime stands.
  protector.locked = true;
  restart();
  load_settings_from_store(app());
  enter_key(app(), "ntn_entered");
  protector.locked = false;
  reopen_stored_key(app());
  EXPECT_EQ(state().notion_api_key.get(), "ntn_entered");
}

TEST_F(Persistence, OnlyTextsShapedAsSealedKeysAreKeptSealed) {
  testing::PrefixProtector other_user;
  other_user.prefix = "sealed-for-user-2:";
  const std::string bare = base64_encode(*protector.protect("ntn_bare_sealed"));
  struct Case {
    std::string stored;
    std::string key;  // empty: unavailable
    std::string cause;
  };
  for (const Case& c : std::vector<Case>{
           {"secret_in_clear", "secret_in_clear", ""},
           {"ntn_4242abcdef", "ntn_4242abcdef", ""},
           {"c2VjcmV0X2tleQ==", "c2VjcmV0X2tleQ==", ""},  // short Base64 is a key in clear
           {"sealed:" + base64_encode(*other_user.protect(kKey)), "", "not mine"},
           {"sealed:***", "", "the sealed key is damaged (not Base64)"},
           {bare, "ntn_bare_sealed", ""},  // written before the marker
           {base64_encode(*other_user.protect(kKey)), "", "not mine"},
       }) {
    restart();
    spit(file(kSettingsFile), Json({{"notion_api_key", c.stored}}).dump());
    take_lines();
    load_settings_from_store(app());
    EXPECT_EQ(state().notion_api_key.get(), c.key) << c.stored;
    bool reported = has_line(
        "❌ The stored API key cannot be opened; it stays unavailable this run and is kept on disk "
        "as it is until a "
        "new key is entered: " +
        c.cause);
    EXPECT_EQ(reported, !c.cause.empty()) << c.stored;
  }
}

TEST_F(Persistence, DamagedFilesAreReportedWithoutTheirContent) {
  const std::string key = "ntn_CLEARKEY0123456789abcdefXYZ";
  const std::string quoted = "\"notion_api_key\": \"" + key;
  for (const std::string& damaged : std::vector<std::string>{
           "{" + quoted,                                                    // cut short
           "{" + quoted + "\x01\"}",                                        // control character
           "{" + quoted + "\\q\"}",                                         // bad escape
           "{" + quoted + "\xff\xfe\"}",                                    // not UTF-8
           "{" + quoted + "\\u12\"}",                                       // short \u escape
           "{" + quoted + "\"} " + key,                                     // trailing text
           "{" + quoted + "\", \"n\": 1" + key.substr(4, 10) + "e999999}",  // number overflow
       }) {
    spit(file(kSettingsFile), damaged);
    spit(file(kFallbackFile), damaged);
    restart();
    take_lines();
    load_settings_from_store(app());
    auto got = take_lines();
    int failures = 0;
    for (const auto& l : got) {
      EXPECT_EQ(l.text.find(key.substr(0, 8)), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find(key.substr(4, 10)), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find('\xff'), std::string::npos) << l.text;
      if (l.text.rfind("Failed to load settings, using defaults: ", 0) == 0 ||
          l.text.rfind("Failed to parse fallback settings JSON: ", 0) == 0) {
        ++failures;
      }
    }
    EXPECT_EQ(failures, 2) << damaged;
    EXPECT_TRUE(state().notion_api_key.get().empty());
  }
  // Where and what: the position and the kind of error.
  spit(file(kSettingsFile), "{\n  " + quoted + "\x01\"}");
  restart();
  load_settings_from_store(app());
  EXPECT_TRUE(has_line(
      "Failed to load settings, using defaults: parse error at line 2, column 53: syntax error "
      "while "
      "parsing value - invalid string: control character U+0001 (SOH) must be escaped to \\u0001"))
      << ::testing::PrintToString(texts());
}

TEST_F(Persistence, TheNextStartClearsWhatAnInterruptedSaveLeft) {
  spit(file(kSettingsFile), R"({"language": "de"})");
  const std::set<std::string> left = {".settings.json.0123456789abcdef.tmp",
                                      ".settings_fallback.json.fedcba9876543210.tmp", kProbeFile};
  const std::set<std::string> foreign = {"notes.tmp", ".settings.json.tmp",
                                         ".settings.json.0123456789ABCDEF.tmp",
                                         "settings.json.0123456789abcdef.tmp"};
  for (const auto& name : left) spit(file(name.c_str()), "{\"lang");
  for (const auto& name : foreign) spit(file(name.c_str()), "theirs");
  restart();
  load_settings_from_store(app());
  EXPECT_EQ(state().language.get(), "de");
  std::set<std::string> expected = foreign;
  expected.insert(kSettingsFile);
  EXPECT_EQ(entries(config), expected);
}

TEST_F(Persistence, AFolderThatAllowsNoNewFileIsWrittenInPlace) {
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  SettingsSave changed = full_save();
  changed.language = "en";
  Status saved;
  {
    ReadOnlyFolder no_new_files(config);
    if (!no_new_files.held())
      GTEST_SKIP() << "this file system cannot keep the superuser from making files";
    take_lines();
    saved = save_settings_to_store(app(), changed);
  }
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(take_lines().back(), (Line{Stream::out, "Settings saved to disk successfully"}));
  EXPECT_EQ(stored()["language"], "en");
  restart();  // no automatic save is under way when the folder is looked at
  EXPECT_EQ(entries(config), (std::set<std::string>{kSettingsFile}));
  load_settings_from_store(app());
  EXPECT_EQ(state().language.get(), "en");
  EXPECT_EQ(state().notion_api_key.get(), kKey);
}

// A small tmpfs over a folder for one test.
class SmallDisk {
 public:
  SmallDisk(fs::path dir, const char* size) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    std::string options = std::string("size=") + size;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Fills what is left with one file.
  void fill() const {
    std::FILE* f = std::fopen((dir_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(Persistence, AFullDiskKeepsTheOldFileWholeAndLeavesNothingBehind) {
  SmallDisk disk(config, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.error();
  ASSERT_TRUE(save_settings_to_store(app(), full_save()));
  const std::string before = slurp(file(kSettingsFile));
  disk.fill();

  SettingsSave bigger = full_save();
  bigger.selected_properties = std::vector<std::string>(2000, "a property with a long name");
  take_lines();
  auto saved = save_settings_to_store(app(), bigger);
  EXPECT_FALSE(saved.ok());
  EXPECT_TRUE(has_line("Attempting fallback save method..."));
  restart();  // no automatic save is under way when the folder is looked at
  EXPECT_EQ(slurp(file(kSettingsFile)), before);
  EXPECT_EQ(entries(config), (std::set<std::string>{kSettingsFile, "filler"}));

  load_settings_from_store(app());
  EXPECT_EQ(state().notion_api_key.get(), kKey);
  EXPECT_EQ(state().selected_properties.get(), (std::vector<std::string>{"Name", "Due"}));
}

TEST_F(Persistence, AKillDuringASaveLeavesAWholeFileAndTheNextStartClearsUp) {
  // A hundred kilobytes to write and sync, so that a kill may land inside.
  auto settings_for = [](int n) {
    SettingsSave s = full_save();
    s.selected_properties =
        std::vector<std::string>(20, std::string(5000, static_cast<char>('a' + n % 26)));
    return s;
  };
  {
    // A whole file to begin with; the store's own automatic save may write
    // its map between two entries of a save, but always all of it.
    Json first = Json::object();
    first["notion_api_key"] = *stored_key_form(app(), kKey);
    first["selected_properties"] = *settings_for(0).selected_properties;
    spit(file(kSettingsFile), settings_text(first));
  }
  std::mt19937 random(12345);
  const int kills = 40;
  int temporaries_seen = 0;
  for (int i = 0; i < kills; ++i) {
    int saved_pipe[2];
    ASSERT_EQ(::pipe(saved_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved_pipe[0]);
      set_log_sink([](Stream, std::string_view) {});
      testing::ProgramRun saver(config, protector);
      for (int n = 1;; ++n) {
        (void)save_settings_to_store(saver.app, settings_for(n));
        (void)!::write(saved_pipe[1], "s", 1);
      }
    }
    ::close(saved_pipe[1]);
    // Once the saver is in its stride, a kill at a random point of one save.
    char one = 0;
    ASSERT_EQ(::read(saved_pipe[0], &one, 1), 1);
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(::read(saved_pipe[0], &one, 1), 1);
    auto period = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - begun);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, period.count())(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(saved_pipe[0]);

    Json saved = Json::parse(slurp(file(kSettingsFile)));  // throws on a torn file
    ASSERT_EQ(saved["selected_properties"].size(), 20u);
    const Json& first = saved["selected_properties"][0];
    for (const Json& p : saved["selected_properties"]) ASSERT_EQ(p, first);
    if (entries(config).size() > 1) ++temporaries_seen;

    restart();
    load_settings_from_store(app());
    EXPECT_EQ(entries(config), (std::set<std::string>{kSettingsFile})) << "after kill " << i;
    EXPECT_EQ(state().notion_api_key.get(), kKey);
  }
  std::printf("%d kills during saves, %d left a temporary file that the next start removed\n",
              kills, temporaries_seen);
}

}  // namespace
}  // namespace tallyjot
