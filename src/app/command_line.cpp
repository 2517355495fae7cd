#include "app/command_line.hpp"

#include <array>

namespace tallyjot {
namespace {

struct Option {
  std::string_view name;
  std::string_view action;  // empty: answered here
  std::string_view help;
};

constexpr std::array<Option, 5> kOptions{{
    {"--quick-add", "quick-add", "open the quick-add prompt, or close it when it is open"},
    {"--settings", "settings", "show the settings window"},
    {"--quit", "quit", "end the running program"},
    {"--help", "", "show these options and exit"},
    {"--version", "", "show the version and exit"},
}};

std::string help_text() {
  std::string out =
      "Usage: tallyjot [OPTION]\n"
      "Add pages to a Notion database from the tray.\n"
      "\n"
      "Without an option, tallyjot starts (or, when it is already running in this\n"
      "session, shows its settings window). The options reach the running program,\n"
      "and start it first when it is not running (except --quit):\n"
      "\n";
  for (const Option& o : kOptions) {
    std::string line = "  " + std::string(o.name);
    line.resize(16, ' ');
    out += line + std::string(o.help) + "\n";
  }
  return out;
}

}  // namespace

const std::vector<std::string>& start_actions() {
  static const std::vector<std::string> actions = [] {
    std::vector<std::string> out;
    for (const Option& o : kOptions) {
      if (!o.action.empty()) out.emplace_back(o.action);
    }
    return out;
  }();
  return actions;
}

ParsedCommandLine parse_command_line(const std::vector<std::string_view>& args) {
  auto mistake = [](const std::string& what) {
    return ParsedCommandLine{
        std::nullopt, StartAnswer{"tallyjot: " + what + "; see 'tallyjot --help'\n", true, 2}};
  };
  StartRequest request;
  for (std::string_view arg : args) {
    const Option* found = nullptr;
    for (const Option& o : kOptions) {
      if (o.name == arg) found = &o;
    }
    if (found == nullptr) {
      return mistake(arg.rfind('-', 0) == 0 ? "unknown option '" + std::string(arg) + "'"
                                            : "unexpected argument '" + std::string(arg) + "'");
    }
    if (found->name == "--help") return {std::nullopt, StartAnswer{help_text(), false, 0}};
    if (found->name == "--version") {
      return {std::nullopt, StartAnswer{"tallyjot " TALLYJOT_VERSION "\n", false, 0}};
    }
    if (!request.action.empty() && request.action != found->action) {
      return mistake("'" + std::string(arg) + "' cannot be combined with another action");
    }
    request.action = found->action;
  }
  return {request, std::nullopt};
}

}  // namespace tallyjot
