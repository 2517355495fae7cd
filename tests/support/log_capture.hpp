#pragma once

// Captures log lines for the life of the object; safe to read while other
// threads still log.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace tallyjot::testing {

class LogCapture {
 public:
  LogCapture() {
    previous_ = set_log_sink([this](Stream s, std::string_view l) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(s, std::string(l));
    });
  }
  ~LogCapture() { set_log_sink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line, both streams, in order.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& [s, l] : entries()) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines(Stream stream) {
    std::vector<std::string> out;
    for (auto& [s, l] : entries()) {
      if (s == stream) out.push_back(l);
    }
    return out;
  }
  std::vector<std::pair<Stream, std::string>> entries() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line so far, and none kept.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [s, l] : lines_) out.push_back(std::move(l));
    lines_.clear();
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<Stream, std::string>> lines_;
  LogSink previous_;
};

}  // namespace tallyjot::testing
