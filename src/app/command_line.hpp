#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyjot {

// What a start is asked to do, as its action name on the session bus
// ("quick-add", "settings", "quit"); empty for a plain start.
struct StartRequest {
  std::string action;
};

// The answer a start gives by itself, without a display or a session bus:
// the text for standard output or error and the exit code.
struct StartAnswer {
  std::string text;
  bool error = false;
  int code = 0;
};

// The actions the running program offers, in the order --help lists them.
const std::vector<std::string>& start_actions();

// Reads the arguments after the program's name: either a request for the
// program or the answer to print before ending (--help, --version, a
// mistake).
struct ParsedCommandLine {
  std::optional<StartRequest> request;
  std::optional<StartAnswer> answer;
};
ParsedCommandLine parse_command_line(const std::vector<std::string_view>& args);

}  // namespace tallyjot
