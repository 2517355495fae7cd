#pragma once

#include "core/dispatcher.hpp"

namespace tallyjot {

// The program's command table: every subsystem's commands.
const CommandTable& command_table();

// Takes one page call on the event-loop thread against the program's table.
// False when no command has that name; the caller then answers with
// not_found_text().
bool command_dispatcher(App& app, CommandCall call);

}  // namespace tallyjot
