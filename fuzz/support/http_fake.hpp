#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the Notion fuzz target: one
// thread, one connection at a time, and the same chosen answer to every
// request. Unlike the test stand-in it keeps no record of the requests, so
// it can serve millions of them.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace tallyjot::fuzzing {

enum class Framing { length, chunked, until_close, cut_short };

struct FakeReply {
  int status = 200;
  std::string reason = "OK";
  std::string body = "{}";
  Framing framing = Framing::length;
};

class HttpFake {
 public:
  HttpFake();
  ~HttpFake();
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  std::string base_url() const;
  void answer(FakeReply reply);
  std::size_t request_count() const { return requests_.load(); }

 private:
  void loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  FakeReply reply_;
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

}  // namespace tallyjot::fuzzing
