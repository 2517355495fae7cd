#pragma once

#include <functional>
#include <string_view>

namespace tallyjot {

enum class Stream { out, err };

// One line of the running commentary: progress to standard output, failures to
// standard error. A newline is added.
void log_out(std::string_view line);
void log_err(std::string_view line);

// Replaces where lines go (tests capture them); an empty sink restores the
// standard streams. Returns the previous sink.
using LogSink = std::function<void(Stream, std::string_view)>;
LogSink set_log_sink(LogSink sink);

// The one writer of crash reports: "Application panicked: {info}" on
// standard error.
void report_panic(std::string_view info);

}  // namespace tallyjot
