#include "support/notion_standin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "support/loopback.hpp"

namespace tallyjot::testing {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

int bound_socket(int* port) {
  int fd = loopback_socket(port);
  if (fd < 0) throw std::runtime_error("cannot bind a loopback port");
  return fd;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (lower(h.first) == lower(name)) return h.second;
  }
  return "";
}

NotionStandin::NotionStandin(int port) : port_(port) {
  listen_fd_ = bound_socket(&port_);
  if (::listen(listen_fd_, 64) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("stand-in could not listen");
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

NotionStandin::~NotionStandin() {
  char byte = 1;
  static_cast<void>(::write(stop_pipe_[1], &byte, 1));
  acceptor_.join();
  std::map<std::uint64_t, std::thread> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(connections_);
  }
  for (auto& [id, t] : open) t.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string NotionStandin::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void NotionStandin::answer(StandinReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void NotionStandin::answer_next(StandinReply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

NotionStandin::Route& NotionStandin::route(const std::string& method, const std::string& prefix) {
  for (auto& r : routes_) {
    if (r.method == method && r.prefix == prefix) return r;
  }
  routes_.push_back(Route{method, prefix, {}, std::nullopt});
  return routes_.back();
}

void NotionStandin::answer_path(const std::string& method, const std::string& prefix,
                                StandinReply reply) {
  std::lock_guard lock(mutex_);
  route(method, prefix).standing = std::move(reply);
}

void NotionStandin::answer_path_next(const std::string& method, const std::string& prefix,
                                     StandinReply reply) {
  std::lock_guard lock(mutex_);
  route(method, prefix).queued.push_back(std::move(reply));
}

StandinReply NotionStandin::reply_for(const RecordedRequest& request) {
  for (auto& r : routes_) {
    if (r.method != request.method || request.target.rfind(r.prefix, 0) != 0) continue;
    if (!r.queued.empty()) {
      StandinReply reply = std::move(r.queued.front());
      r.queued.pop_front();
      return reply;
    }
    if (r.standing) return *r.standing;
  }
  if (queued_.empty()) return default_reply_;
  StandinReply reply = std::move(queued_.front());
  queued_.pop_front();
  return reply;
}

std::vector<RecordedRequest> NotionStandin::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t NotionStandin::request_count() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool NotionStandin::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// True when fd is readable; false on stop or when the limit passed.
bool NotionStandin::wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  int n = ::poll(fds, 2, static_cast<int>(limit.count()));
  return n > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

// Sleeps for the delay; false when the stand-in is stopping.
bool NotionStandin::pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  pollfd stop = {stop_pipe_[0], POLLIN, 0};
  return ::poll(&stop, 1, static_cast<int>(delay.count())) == 0;
}

void NotionStandin::accept_loop() {
  while (wait_readable(listen_fd_, std::chrono::hours(1))) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    join_finished_locked();
    const std::uint64_t id = next_connection_++;
    connections_.emplace(id, std::thread([this, fd, id] {
                           serve(fd);
                           ::close(fd);
                           std::lock_guard done(mutex_);
                           finished_.push_back(id);
                         }));
  }
}

// A finished thread has left the lock behind, so joining it here waits at
// most for its last return.
void NotionStandin::join_finished_locked() {
  for (std::uint64_t id : finished_) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    it->second.join();
    connections_.erase(it);
  }
  finished_.clear();
}

void NotionStandin::serve(int fd) {
  constexpr auto kReadLimit = std::chrono::seconds(60);
  std::string data;
  char buf[65536];
  std::size_t header_end = std::string::npos;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!wait_readable(fd, kReadLimit)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }

  RecordedRequest request;
  std::string_view head(data.data(), header_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.rfind(' ');
  request.method = std::string(request_line.substr(0, sp1));
  request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  while (line_end != std::string_view::npos && line_end < head.size()) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    if (lower(line.substr(0, colon)) == "content-length")
      content_length = std::stoul(std::string(value));
  }
  std::string body = data.substr(header_end + 4);
  while (body.size() < content_length) {
    if (!wait_readable(fd, kReadLimit)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    body.append(buf, static_cast<std::size_t>(n));
  }
  request.body = std::move(body);

  StandinReply reply;
  {
    std::lock_guard lock(mutex_);
    reply = reply_for(request);
    requests_.push_back(std::move(request));
  }
  arrived_.notify_all();

  if (!pause(reply.delay)) return;
  if (reply.endless) {
    std::string head_out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                           "\r\nContent-Type: " + reply.content_type +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", reply.body.size());
    const std::string chunk = size + reply.body + "\r\n";
    if (!send_all(fd, head_out)) return;
    while (!reply.body.empty() && send_all(fd, chunk)) {
    }
    return;
  }
  std::size_t announced = reply.body.size() + (reply.drop_mid_body ? 1000 : 0);
  std::string head_out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                         "\r\nContent-Type: " + reply.content_type +
                         "\r\nContent-Length: " + std::to_string(announced) +
                         "\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, head_out)) return;
  send_all(fd, reply.body);
  ::shutdown(fd, SHUT_WR);
  // Let the client read what was sent before the socket goes.
  wait_readable(fd, std::chrono::seconds(60));
}

}  // namespace tallyjot::testing
