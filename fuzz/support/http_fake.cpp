#include "support/http_fake.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "support/fuzz_app.hpp"

namespace tallyjot::fuzzing {
namespace {

bool readable(int fd, int stop_fd, int ms) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  return ::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN) == 0 &&
         (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::size_t content_length(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

HttpFake::HttpFake() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    fault("the HTTP fake cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

HttpFake::~HttpFake() {
  char byte = 1;
  static_cast<void>(::write(stop_pipe_[1], &byte, 1));
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string HttpFake::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpFake::answer(FakeReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void HttpFake::loop() {
  while (readable(listen_fd_, stop_pipe_[0], 1000 * 3600)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

void HttpFake::serve(int fd) {
  constexpr int kReadLimitMs = 5000;
  std::string data;
  char buf[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!readable(fd, stop_pipe_[0], kReadLimitMs)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::size_t want =
      head_end + 4 + content_length(std::string_view(data).substr(0, head_end + 2));
  while (data.size() < want) {
    if (!readable(fd, stop_pipe_[0], kReadLimitMs)) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ++requests_;

  FakeReply reply;
  {
    std::lock_guard lock(mutex_);
    reply = reply_;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                    "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  switch (reply.framing) {
    case Framing::length:
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
      break;
    case Framing::cut_short:
      out +=
          "Content-Length: " + std::to_string(reply.body.size() + 1000) + "\r\n\r\n" + reply.body;
      break;
    case Framing::until_close:
      out += "\r\n" + reply.body;
      break;
    case Framing::chunked: {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      std::string_view rest = reply.body;
      while (!rest.empty()) {
        std::string_view piece = rest.substr(0, 7);
        rest.remove_prefix(piece.size());
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out.append(size).append(piece).append("\r\n");
      }
      out += "0\r\n\r\n";
      break;
    }
  }
  if (!send_all(fd, out)) return;
  ::shutdown(fd, SHUT_WR);
  // Let the client read the answer before the socket goes.
  readable(fd, stop_pipe_[0], kReadLimitMs);
}

}  // namespace tallyjot::fuzzing
