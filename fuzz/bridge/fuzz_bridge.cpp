// A page message with any command name and argument text through the real
// bridge: the grant, the dispatcher's decoding and every command body, over
// the in-memory shell with settings in a private folder.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "app/command_table.hpp"
#include "desktop/settings_window.hpp"
#include "shell/bridge.hpp"
#include "shell/manifest.hpp"
#include "support/fuzz_app.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;

namespace tallyjot {
AppManifest build_generated_context();
}

namespace {

constexpr const char* kPages[] = {"tallyjot://localhost/index.html",
                                  "tallyjot://localhost/prompt.html?window=quick-add",
                                  "http://127.0.0.1:8123/", "tallyjot://localhost.example/"};

struct Calls {
  std::mutex mutex;
  int answers = 0;
};

WindowPtr window_for(FuzzProgram& p, int choice) {
  if (!p.shell.get_window(kMainLabel)) {
    WindowRecipe main;
    main.label = kMainLabel;
    main.visible = false;
    static_cast<void>(p.shell.build_window(main));
  }
  switch (choice) {
    case 0:
      return p.shell.get_window(kMainLabel);
    case 1:
      return p.shell.get_window(kQuickAddLabel);
    case 2:
      return nullptr;
    default: {
      WindowPtr other = p.shell.get_window("other");
      if (other) return other;
      WindowRecipe r;
      r.label = "other";
      auto built = p.shell.build_window(r);
      return built ? *built : nullptr;
    }
  }
}

// The key a call sends, when it has a key's form and stands in no other value
// of the call or the settings, where a line may rightly show it.
std::string secret_of(const Json& message, AppState& state) {
  if (!message.is_object()) return {};
  auto args = message.find("args");
  if (args == message.end() || !args->is_object()) return {};
  auto key = args->find("apiKey");
  if (key == args->end() || !key->is_string()) return {};
  const std::string secret = key->get<std::string>();
  if (!key_like(secret)) return {};
  std::string others =
      message.value("cmd", Json("")).dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const auto& [k, v] : args->items()) {
    if (k != "apiKey") others += k + v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  others += state.notion_database_id.get() + state.notion_database_title.get() +
            state.shortcut.get() + state.language.get() + state.prompt_mode.get();
  for (const auto& p : state.selected_properties.get()) others += p;
  return others.find(secret) == std::string::npos ? secret : std::string();
}

}  // namespace

constexpr const char* kToken = "5ec2e75ec2e75ec2e75ec2e75ec2e75e";

// Input: a flag byte (window, page, raw, token), then the command name up to
// the first newline and the argument text after it; in raw mode the rest is
// the whole message, after the window's token line when the token flag is set.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LogCapture logs;
  static FuzzProgram program(scratch_dir("bridge") / "config");
  static const AppManifest manifest = build_generated_context();
  static Bridge bridge(program.app, manifest.grant, manifest.package, command_dispatcher,
                       [](const std::string&) { return Status{}; });
  static std::uint64_t next_id = 1;
  if (size < 1) return -1;

  const std::uint8_t flags = data[0];
  const std::string_view rest = as_text(data + 1, size - 1);
  std::string text;
  Json message = Json::object();
  if (flags & 0x10) {
    text = (flags & 0x20) ? std::string(kToken) + "\n" + std::string(rest) : std::string(rest);
  } else {
    const Split parts = split_at(rest, "\n");
    text =
        bridge_message(kToken, "f00d", next_id++, parts.first, parts.found ? parts.second : "{}");
    message["cmd"] = std::string(parts.first);
    if (parts.found) message["args"] = Json::parse(parts.second, nullptr, false);
  }
  const std::string page = kPages[(flags >> 2) & 3];
  WindowPtr window = window_for(program, flags & 3);

  auto calls = std::make_shared<Calls>();
  bridge.receive(PageSender{window, page, kToken}, text,
                 [calls](const CallRef&, bool, const Json& value) {
                   static_cast<void>(value.dump(-1, ' ', true, Json::error_handler_t::replace));
                   std::lock_guard lock(calls->mutex);
                   ++calls->answers;
                 });

  // Asynchronous commands answer from the runtime; posted work runs here, as
  // on the event-loop thread.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool dropped = false;
  std::vector<std::string> lines;
  while (true) {
    program.shell.drain();
    for (auto& l : logs.take()) {
      if (l.rfind("Dropped ", 0) == 0) dropped = true;
      lines.push_back(std::move(l));
    }
    {
      std::lock_guard lock(calls->mutex);
      if (calls->answers > 1) fault("a call was answered twice");
      if (calls->answers == 1 || dropped) break;
    }
    if (std::chrono::steady_clock::now() > limit)
      fault("a call was neither answered nor dropped: " + text);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  program.shell.drain();

  const std::string secret = secret_of(message, program.state);
  if (!secret.empty()) expect_not_in_lines(lines, secret, "the API key");
  return 0;
}
