#pragma once

namespace tallyjot {

// Options of the pages' script engine (JavaScriptCore), which reads them
// from the environment of the web processes: WebKitGTK has no API for them.
// Runs at the program's entry, before any thread starts; a value already in
// the environment stays.
void choose_script_engine_options();

}  // namespace tallyjot
