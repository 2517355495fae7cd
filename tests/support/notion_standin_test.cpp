#include "support/notion_standin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tallyjot::testing {
namespace {

// One request on a connection of its own; the answer's bytes.
std::string exchange(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET /v1/users HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

std::size_t mappings() {
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

// Each connection's thread is joined once it is done: its stack does not
// stay mapped, so the stand-in serves any number of requests.
TEST(NotionStandinConnections, FinishedConnectionsLeaveNothingBehind) {
  NotionStandin standin;
  const int port = std::stoi(standin.base_url().substr(standin.base_url().rfind(':') + 1));
  standin.answer({200, R"({"ok":true})"});
  ASSERT_NE(exchange(port).find(R"({"ok":true})"), std::string::npos);
  const std::size_t before = mappings();
  constexpr int kRequests = 1000;
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_NE(exchange(port).find("HTTP/1.1 200 Stand-in"), std::string::npos) << i;
  }
  EXPECT_EQ(standin.request_count(), kRequests + 1u);
  // Two mappings a thread (stack and guard) would be 2000 more.
  EXPECT_LT(mappings(), before + 100);
}

}  // namespace
}  // namespace tallyjot::testing
