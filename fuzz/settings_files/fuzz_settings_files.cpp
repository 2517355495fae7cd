// Arbitrary bytes as settings.json and settings_fallback.json: loaded, saved
// with what was loaded, and loaded again by a new start of the program. The
// second load must give what the first gave, and no log line may hold the key.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "settings/persistence.hpp"
#include "support/fuzz_app.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;
namespace fs = std::filesystem;

namespace {

// The input: settings.json, then, after this line, the fallback file.
constexpr std::string_view kFallbackMark = "\n--fallback--\n";

struct Loaded {
  std::string api_key, database_id, title, shortcut, prompt_mode, language;
  bool setup_completed = false, has_seen_tutorial = false;
  std::vector<std::string> selected;
  bool operator==(const Loaded&) const = default;
};

Loaded read_state(AppState& s) {
  return {s.notion_api_key.get(),  s.notion_database_id.get(), s.notion_database_title.get(),
          s.shortcut.get(),        s.prompt_mode.get(),        s.language.get(),
          s.setup_completed.get(), s.has_seen_tutorial.get(),  s.selected_properties.get()};
}

std::string describe(const Loaded& l) {
  Json j = {{"api_key_length", l.api_key.size()},
            {"database_id", l.database_id},
            {"title", l.title},
            {"shortcut", l.shortcut},
            {"prompt_mode", l.prompt_mode},
            {"language", l.language},
            {"setup_completed", l.setup_completed},
            {"has_seen_tutorial", l.has_seen_tutorial},
            {"selected", l.selected}};
  return j.dump(-1, ' ', true, Json::error_handler_t::replace);
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether the key also stands in another loaded value or a path, where a
// line may rightly show it.
bool shown_elsewhere(const Loaded& l, const fs::path& dir) {
  const std::string& k = l.api_key;
  auto in = [&k](const std::string& s) { return s.find(k) != std::string::npos; };
  if (in(l.database_id) || in(l.title) || in(l.shortcut) || in(l.prompt_mode) || in(l.language) ||
      in(dir.string()) || in("settings_fallback.json")) {
    return true;
  }
  for (const auto& p : l.selected) {
    if (in(p)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LogCapture logs;
  // Automatic saves find their store gone and do nothing.
  static Runtime runtime;
  static const fs::path dir = scratch_dir("settings_files") / "config";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);

  const Split parts = split_at(as_text(data, size), kFallbackMark);
  write(dir / kSettingsFile, parts.first);
  if (parts.found) write(dir / kFallbackFile, parts.second);

  Loaded first;
  {
    FuzzProgram run(dir, {}, &runtime);
    load_settings_from_store(run.app);
    first = read_state(run.state);
    SettingsSave save;
    save.api_key = first.api_key;
    save.database_id = first.database_id;
    save.database_title = first.title;
    save.shortcut = first.shortcut;
    save.prompt_mode = first.prompt_mode;
    save.selected_properties = first.selected;
    save.has_seen_tutorial = first.has_seen_tutorial;
    save.language = first.language;
    auto saved = save_settings_to_store(run.app, save);
    if (!saved) fault("the save failed: " + saved.error());
  }
  Loaded second;
  {
    FuzzProgram run(dir, {}, &runtime);
    load_settings_from_store(run.app);
    second = read_state(run.state);
  }
  if (!(first == second))
    fault("load, save, load changed the settings:\n" + describe(first) + "\n" + describe(second));

  const auto lines = logs.take();
  if (key_like(first.api_key) && !shown_elsewhere(first, dir))
    expect_not_in_lines(lines, first.api_key, "the API key");
  return 0;
}
