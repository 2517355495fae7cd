#include "core/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tallyjot {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

void write(Stream stream, std::string_view line) {
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    sink()(stream, line);
    return;
  }
  std::FILE* f = stream == Stream::out ? stdout : stderr;
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

void log_out(std::string_view line) {
  write(Stream::out, line);
}
void log_err(std::string_view line) {
  write(Stream::err, line);
}

LogSink set_log_sink(LogSink s) {
  std::lock_guard lock(sink_mutex());
  LogSink previous = std::move(sink());
  sink() = std::move(s);
  return previous;
}

void report_panic(std::string_view info) {
  write(Stream::err, std::string("Application panicked: ").append(info));
}

}  // namespace tallyjot
