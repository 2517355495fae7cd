#pragma once

#include <span>

namespace tallyjot {

struct ScriptEngineOption {
  const char* name;
  const char* value;
};

// The options of the pages' script engine (JavaScriptCore), which the web
// processes read from the environment they inherit: WebKitGTK has no API for
// them.
std::span<const ScriptEngineOption> script_engine_options();

// Sets them at the program's entry, before any thread starts; a value
// already in the environment stays.
void choose_script_engine_options();

}  // namespace tallyjot
