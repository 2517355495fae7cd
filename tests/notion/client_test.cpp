#include <gtest/gtest.h>
#include <sys/resource.h>

#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../platform/linux/env_guard.hpp"
#include "core/text/json.hpp"
#include "notion/client.hpp"
#include "notion_fixture.hpp"
#include "support/loopback.hpp"

namespace tallyjot {
namespace {

using testing::kKey;
using testing::NotionFixture;
using testing::StandinReply;

// Every Notion command, with the texts it fails with.
struct CommandCase {
  // The command's name exactly as call takes it; the tests also compare it against "add_to_notion"
  // to pick that command's extra wording.
  const char* name;
  Json args;
  const char* transport;         // prefix of the no-response text
  const char* unreadable_error;  // the whole text for a 502 whose body breaks off
  const char* unreadable_2xx;    // prefix for a 200 whose body breaks off; "" when it succeeds
};

// The order here must match the expected-requests table in
// SendsOneRequestWithExactlyTheRecipeHeadersAndBody, whose size is asserted equal. k carries only
// the key and kd adds the database id. add_to_notion gets neither; the database_id in its request
// body comes from the fixture's configure call.
std::vector<CommandCase> commands(const std::string& key, const std::string& id) {
  Json k = {{"apiKey", key}};
  Json kd = {{"apiKey", key}, {"databaseId", id}};
  return {
      {"test_notion_api", k, "Network error: ", "API error: 502 - Could not retrieve error details",
       ""},
      {"fetch_notion_databases", k, "Network error: ",
       "API error: 502 - Could not retrieve error details", "Failed to get response text: "},
      {"fetch_database_schema", kd, "Network request error while fetching schema: ",
       "Notion API error (502 Bad Gateway): Could not retrieve error details from Notion API",
       "Failed to parse database schema JSON: "},
      {"fetch_workspace_users", k, "Network error fetching users: ",
       "Notion API error (502 Bad Gateway): ", "Failed to parse users JSON: "},
      {"query_database_pages", kd, "Network error querying database: ",
       "Notion API error (502 Bad Gateway): ", "Failed to parse pages JSON: "},
      {"fetch_database_schema_cached", kd, "Network request error: ",
       "Notion API error (502 Bad Gateway): Unknown error", "Failed to parse JSON response: "},
      {"add_to_notion",
       {{"properties", {{"Name", 1}}}},
       "Network request error while adding to Notion: ",
       "Notion API error while adding page (502 Bad Gateway): Could not retrieve error details "
       "from Notion API",
       ""},
  };
}

// rfind starting at position 0 can only match at the very start, so this is a prefix test; an
// empty prefix always matches.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

class RequestRecipe : public NotionFixture {
 protected:
  // Base SetUp runs first; configure then sets the key and database that add_to_notion depends on,
  // since its arguments name neither.
  void SetUp() override {
    NotionFixture::SetUp();
    configure(kKey, "db-1");
  }
};

TEST_F(RequestRecipe, SendsOneRequestWithExactlyTheRecipeHeadersAndBody) {
  struct Expected {
    const char* method;
    const char* target;
    const char* body;  // nullptr: no body
    // Only the data_source search overrides this version.
    const char* version = "2022-06-28";
  };
  // Finding databases also searches the data sources, in the newer version.
  const std::vector<std::vector<Expected>> expected = {
      {{"POST", "/v1/search", R"({"filter":{"property":"object","value":"database"}})"}},
      {{"POST", "/v1/search", R"({"filter":{"property":"object","value":"database"}})"},
       {"POST", "/v1/search", R"({"filter":{"property":"object","value":"data_source"}})",
        "2025-09-03"}},
      {{"GET", "/v1/databases/db-1", nullptr}},
      {{"GET", "/v1/users", nullptr}},
      {{"POST", "/v1/databases/db-1/query", R"({"page_size":100})"}},
      {{"GET", "/v1/databases/db-1", nullptr}},
      {{"POST", "/v1/pages", R"({"parent":{"database_id":"db-1"},"properties":{"Name":1}})"}},
  };
  // A single queued reply serves every request below, including both searches of
  // fetch_notion_databases, so every command succeeds.
  standin.answer({200, R"({"results":[]})"});
  auto cases = commands(kKey, "db-1");
  ASSERT_EQ(cases.size(), expected.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto before = standin.request_count();
    EXPECT_TRUE(call(cases[i].name, cases[i].args).ok);
    auto requests = standin.requests();
    // For fetch_notion_databases this demands two new requests; every other command must send
    // exactly one.
    ASSERT_EQ(requests.size(), before + expected[i].size());
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      const auto& r = requests[before + j];
      const Expected& e = expected[i][j];
      EXPECT_EQ(r.method, e.method);
      EXPECT_EQ(r.target, e.target);
      // A request with a body carries exactly these five headers, so there is no Expect or other
      // extra header; a bodiless request carries only the first three.
      if (e.body) {
        EXPECT_EQ(r.header_names(),
                  (std::vector<std::string>{"Host", "Authorization", "Notion-Version",
                                            "Content-Type", "Content-Length"}));
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.body, e.body);
      } else {
        EXPECT_EQ(r.header_names(),
                  (std::vector<std::string>{"Host", "Authorization", "Notion-Version"}));
        EXPECT_EQ(r.body, "");
      }
      EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
      EXPECT_EQ(r.header("Notion-Version"), e.version);
    }
  }
}

TEST_F(RequestRecipe, LargeBodyGoesWithoutAnExpectHeader) {
  // A 2 MiB string makes the body large enough that some HTTP clients would add an Expect:
  // 100-continue header; the header list below rules that out.
  Json properties = {{"Notes", std::string(2 * 1024 * 1024, 'x')}};
  ASSERT_TRUE(call("add_to_notion", {{"properties", properties}}).ok);
  auto r = standin.requests().back();
  EXPECT_EQ(r.header_names(), (std::vector<std::string>{"Host", "Authorization", "Notion-Version",
                                                        "Content-Type", "Content-Length"}));
  // The received body length must equal the serialised JSON's length, so the whole body arrived.
  EXPECT_EQ(
      r.body.size(),
      Json({{"parent", {{"database_id", "db-1"}}}, {"properties", properties}}).dump().size());
}

// An App built without test wiring must point at the public API with a 15-second timeout and an
// empty clock.
TEST(NotionEndpointDefaults, UnwiredApplicationUsesThePublicApiAndFifteenSeconds) {
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app(state, shell, runtime);
  const NotionEndpoint& shipped = notion_endpoint(app);
  EXPECT_EQ(shipped.base_url, "https://api.notion.com");
  EXPECT_EQ(shipped.timeout, std::chrono::seconds(15));
  EXPECT_FALSE(shipped.clock);
}

// The bounds are inclusive: 299 succeeds and 300 fails. For this command the failure text is "API
// error: <status> - <body>".
TEST_F(RequestRecipe, OnlyStatusesFrom200To299Succeed) {
  struct Case {
    int status;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {200, true, "Notion API connection successful!"},
      {299, true, "Notion API connection successful!"},
      {300, false, "API error: 300 - nope"},
      {404, false, "API error: 404 - nope"},
  };
  for (const auto& c : cases) {
    standin.answer({c.status, "nope"});
    auto answer = call("test_notion_api", {{"apiKey", kKey}});
    EXPECT_EQ(answer.ok, c.ok) << c.status;
    EXPECT_EQ(answer.text(), c.text) << c.status;
  }
  // A 1xx is never a final answer; what follows it does not parse.
  standin.answer({199, "{}"});
  // The 199 line is taken as interim, so the client reads on into the body "{}", which is no
  // status line, and the result is the transport text.
  auto answer = call("test_notion_api", {{"apiKey", kKey}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(starts_with(answer.text(), "Network error: ")) << answer.text();
}

// test_notion_api and fetch_notion_databases put only the number in their text, while the others
// add the standard reason phrase: "Unauthorized", not the server's "Go Away".
TEST_F(RequestRecipe, StatusTextTakesEachCommandsForm) {
  // The server's own reason phrase is ignored in favour of the standard one.
  standin.answer({401, R"({"code":"unauthorized"})", "Go Away"});
  EXPECT_EQ(call("test_notion_api", {{"apiKey", kKey}}).text(),
            R"(API error: 401 - {"code":"unauthorized"})");
  EXPECT_EQ(call("fetch_notion_databases", {{"apiKey", kKey}}).text(),
            R"(API error: 401 - {"code":"unauthorized"})");
  EXPECT_EQ(call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "d"}}).text(),
            R"(Notion API error (401 Unauthorized): {"code":"unauthorized"})");

  // 599 has no standard phrase, so "<unknown status code>" stands in its place.
  standin.answer({599, "odd"});
  EXPECT_EQ(call("fetch_workspace_users", {{"apiKey", kKey}}).text(),
            "Notion API error (599 <unknown status code>): odd");
  standin.answer({400, "bad"});
  EXPECT_EQ(call("add_to_notion", {{"properties", Json::object()}}).text(),
            "Notion API error while adding page (400 Bad Request): bad");
}

TEST_F(RequestRecipe, BodyThatBreaksOffUsesEachCommandsFallback) {
  for (const auto& c : commands(kKey, "db-1")) {
    SCOPED_TRACE(c.name);
    standin.answer({502, R"({"partial":)", "Bad Gateway", {}, true});
    auto failed = call(c.name, c.args);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text(), c.unreadable_error);

    standin.answer({200, R"({"partial":)", "OK", {}, true});
    auto cut = call(c.name, c.args);
    // Commands with an empty unreadable_2xx succeed without reading the body. The others must fail
    // with their prefix followed by some detail, as the size check below demands.
    if (std::string(c.unreadable_2xx).empty()) {
      EXPECT_TRUE(cut.ok) << cut.value.dump();  // the body is never read
    } else {
      EXPECT_FALSE(cut.ok);
      EXPECT_TRUE(starts_with(cut.text(), c.unreadable_2xx)) << cut.text();
      EXPECT_GT(cut.text().size(), std::string(c.unreadable_2xx).size());
    }
  }
}

TEST_F(RequestRecipe, RefusedConnectionIsTheTransportText) {
  // Nothing listens on a port from free_port, so the connection is refused before any answer. Each
  // text must be the command's transport prefix plus a non-empty single-line detail.
  endpoint.base_url = "http://127.0.0.1:" + std::to_string(testing::free_port());
  for (const auto& c : commands(kKey, "db-1")) {
    auto answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(starts_with(answer.text(), c.transport)) << answer.text();
    EXPECT_GT(answer.text().size(), std::string(c.transport).size()) << c.name;
    EXPECT_EQ(answer.text().find('\n'), std::string::npos);
  }
}

// A server that reads each request whole and answers with these bytes
// only, then closes: the headers of an answer cut short.
class CutShortServer {
 public:
  // Accepts connections one after another on its own thread. For each one it reads the full
  // request (headers, then Content-Length bytes of body), writes the fixed bytes and closes.
  explicit CutShortServer(std::string bytes) : bytes_(std::move(bytes)) {
    fd_ = testing::loopback_socket(&port_);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      while (true) {
        int client = ::accept(fd_, nullptr, nullptr);
        // shutdown in the destructor makes accept fail, which ends the loop so join can return.
        if (client < 0) return;
        std::string got;
        char buffer[4096];
        // The request's headers, then its body (Content-Length).
        while (got.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t length = 0;
        // The offset 16 is the length of "Content-Length: ". Only this exact spelling is found;
        // without it the body length is taken as 0.
        if (auto at = got.find("Content-Length: "); at != std::string::npos)
          length = std::stoul(got.substr(at + 16));
        // Header end plus the 4 bytes of the blank line plus the body length is the whole request.
        // With length 10 and headers ending at 200, reading stops at 214 bytes.
        while (got.size() < got.find("\r\n\r\n") + 4 + length) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        (void)!::write(client, bytes_.data(), bytes_.size());
        ::close(client);
      }
    });
  }
  // Shuts the listening socket down before joining, since the thread sits blocked in accept
  // otherwise.
  ~CutShortServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string bytes_;
  int port_ = 0;
  int fd_ = -1;
  std::thread thread_;
};

TEST_F(RequestRecipe, AnAnswerCutShortSaysSoAndANewPageMayExist) {
  // These bytes stop inside a header name, so no response is ever complete.
  CutShortServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Len");
  endpoint.base_url = server.base_url();
  for (const auto& c : commands(kKey, "db-1")) {
    SCOPED_TRACE(c.name);
    auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer.ok);
    // The text is the transport prefix plus a fixed sentence. add_to_notion adds that the page may
    // exist, because its request was sent whole.
    std::string expected =
        std::string(c.transport) + "Notion's answer broke off before it was complete";
    if (std::string(c.name) == "add_to_notion")
      expected += "; the page may exist in Notion all the same";
    EXPECT_EQ(answer.text(), expected);
  }
}

TEST_F(RequestRecipe, AProxyThatCannotBeReachedIsNamedWithItsVariable) {
  // Nothing listens at either port, so whichever proxy is used cannot be reached.
  const std::string dead = "127.0.0.1:" + std::to_string(testing::free_port());
  const std::string https_base = "https://127.0.0.1:" + std::to_string(testing::free_port());
  struct Case {
    std::map<std::string, std::string> env;
    std::string base;   // empty: the stand-in
    std::string named;  // "": no proxy named, the stand-in answers
  };
  const std::vector<Case> cases = {
      {{{"http_proxy", "http://" + dead}}, "", "the proxy http://" + dead + " (from http_proxy)"},
      {{{"all_proxy", dead}}, "", "the proxy " + dead + " (from all_proxy)"},
      {{{"ALL_PROXY", "http://user:pw@" + dead}},
       "",
       "the proxy http://" + dead + " (from ALL_PROXY)"},
      {{{"HTTPS_PROXY", dead}, {"http_proxy", "http://" + dead}},
       https_base,
       "the proxy " + dead + " (from HTTPS_PROXY)"},
      // Upper case is not read for http, as the library does not.
      {{{"HTTP_PROXY", dead}}, "", ""},
      {{{"http_proxy", dead}, {"no_proxy", "example.com, 127.0.0.1"}}, "", ""},
      {{{"http_proxy", dead}, {"NO_PROXY", "*"}}, "", ""},
  };
  const std::string standin_base = endpoint.base_url;
  for (const Case& c : cases) {
    testing::EnvGuard env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      env.set(name, std::nullopt);
    for (const auto& [name, value] : c.env) env.set(name, value);
    endpoint.base_url = c.base.empty() ? standin_base : c.base;
    standin.answer({200, R"({"object":"list","results":[]})"});
    auto answer = call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "db-1"}});
    SCOPED_TRACE(Json(c.env).dump());
    if (c.named.empty()) {
      EXPECT_TRUE(answer.ok) << answer.value.dump();
      continue;
    }
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(
        answer.text().rfind(
            "Network request error while fetching schema: " + c.named + " cannot be reached: ", 0),
        0u)
        << answer.text();
    // The user:pw@ part of ALL_PROXY must be dropped from the text.
    EXPECT_EQ(answer.text().find("pw@"), std::string::npos);
  }
}

TEST_F(RequestRecipe, ServerSilentPastTheDeadlineIsTheTransportText) {
  endpoint.timeout = std::chrono::milliseconds(300);
  standin.answer({200, "{}", "OK", std::chrono::seconds(20)});
  for (const auto& c : commands(kKey, "db-1")) {
    auto answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(starts_with(answer.text(), c.transport)) << answer.text();
    EXPECT_NE(answer.text().find("timed out"), std::string::npos) << answer.text();
  }
  // One request per command, even for fetch_notion_databases, which normally sends two: once its
  // first search times out, the second is not sent.
  EXPECT_EQ(standin.request_count(), commands(kKey, "db-1").size());
}

TEST_F(RequestRecipe, KeyThatIsNoHeaderValueSendsNothing) {
  const std::string bad_key = "secret_line\r\nX-Injected: yes";
  configure(bad_key, "db-1");
  for (const auto& c : commands(bad_key, "db-1")) {
    auto answer = call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_TRUE(starts_with(answer.text(), c.transport)) << answer.text();
  }
  EXPECT_EQ(standin.request_count(), 0u);
}

// The id is percent-encoded as one path segment, including the dots of ".." and "%" itself. For
// example, "../users" becomes "%2E%2E%2Fusers" and "%2e%2e" becomes "%252e%252e". An empty id
// gives "/v1/databases/" and "/v1/databases//query". The calls' results are not checked, only the
// two targets.
TEST_F(RequestRecipe, DatabaseIdStaysInItsPathSegment) {
  struct Case {
    const char* id;
    const char* segment;
  };
  const Case cases[] = {
      {"8a1b2c3d-0000-4e5f-9a8b-0123456789ab", "8a1b2c3d-0000-4e5f-9a8b-0123456789ab"},
      {"a/b", "a%2Fb"},
      {"../users", "%2E%2E%2Fusers"},
      {"..", "%2E%2E"},
      {"x?filter=1", "x%3Ffilter%3D1"},
      {"x#frag", "x%23frag"},
      {"with space", "with%20space"},
      {"%2e%2e", "%252e%252e"},
      {"", ""},
  };
  for (const auto& c : cases) {
    call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", c.id}});
    call("query_database_pages", {{"apiKey", kKey}, {"databaseId", c.id}});
    auto requests = standin.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2].target, std::string("/v1/databases/") + c.segment)
        << c.id;
    EXPECT_EQ(requests.back().target, std::string("/v1/databases/") + c.segment + "/query") << c.id;
  }
}

// The answer is 1000 pages of 100 checkbox properties each, and it must parse whole.
TEST_F(RequestRecipe, LargeAndDeepAnswersDoNotBreakTheCall) {
  // 100,000 objects: 1000 pages (the most one list may hold) of 100 values
  std::string page = R"({"object":"page","id":"p","properties":{)";
  for (int k = 0; k < 100; ++k)
    page += (k ? "," : "") + ("\"p" + std::to_string(k) + "\":") +
            R"({"type":"checkbox","checkbox":true})";
  page += "}}";
  std::string big = "{\"results\":[";
  for (int i = 0; i < 1000; ++i) big += (i ? "," : "") + page;
  big += "]}";
  standin.answer({200, big});
  auto answer = call("query_database_pages", {{"apiKey", kKey}, {"databaseId", "d"}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["results"].size(), 1000u);
  EXPECT_EQ(answer.value["results"][999]["properties"].size(), 100u);

  // nested(3) is "[[[]]]". Depth kMaxJsonDepth parses, while one more and 200000 both fail with
  // the recursion-limit text.
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  standin.answer({200, nested(kMaxJsonDepth)});
  EXPECT_TRUE(call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "d"}}).ok);
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{200000}}) {
    standin.answer({200, nested(depth)});
    auto deep = call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "d"}});
    EXPECT_FALSE(deep.ok);
    EXPECT_TRUE(starts_with(deep.text(), "Failed to parse database schema JSON: recursion limit"))
        << deep.text();
  }
}

TEST_F(RequestRecipe, ErrorBodyThatIsNotUtf8StillMakesAText) {
  // The two invalid bytes each become one three-byte replacement character in the text, and
  // answer.value still dumps without throwing.
  standin.answer({400, "bad \xff\xfe end"});
  auto answer = call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "d"}});
  EXPECT_EQ(answer.text(), "Notion API error (400 Bad Request): bad \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_NO_THROW(static_cast<void>(answer.value.dump()));
}

// The most this process has ever held, in bytes.
std::size_t peak_resident() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in kilobytes, so multiplying by 1024 gives bytes.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The status line, then the body over and over until the client goes.
StandinReply endless(int status, std::string chunk) {
  StandinReply reply{status, std::move(chunk), "Stand-in"};
  reply.endless = true;
  return reply;
}

TEST_F(RequestRecipe, AnEndlessAnswerStopsAtTheLimitForEveryCommand) {
  // Each 64 KiB chunk repeats without end. Commands that read the body must stop at 32 MiB with
  // that text added to their unreadable_2xx prefix.
  standin.answer(endless(200, std::string(64 * 1024, ' ')));
  const std::size_t before = peak_resident();
  for (const auto& c : commands(kKey, "db-1")) {
    SCOPED_TRACE(c.name);
    auto answer = call(c.name, c.args);
    if (std::string(c.unreadable_2xx).empty()) {
      EXPECT_TRUE(answer.ok);  // the body is never read
      continue;
    }
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text(), std::string(c.unreadable_2xx) +
                                 "the answer is larger than 32 MiB; reading stopped there");
  }
  // One answer at a time, each at most the limit (and the string's spare room).
  // AddressSanitizer keeps freed memory aside, so its figure says nothing.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak_resident() - before, std::size_t{160} * 1024 * 1024);
#else
  // Only marks before as used when the memory check is compiled out.
  static_cast<void>(before);
#endif
}

TEST_F(RequestRecipe, AnAnswerOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
  // fits is 998 x's inside two quotes, exactly 1000 bytes, and must parse to the string. One added
  // space makes 1001 bytes and must fail, and so must an endless stream; both give the same text.
  endpoint.answer_limit = 1000;
  const Json kd = {{"apiKey", kKey}, {"databaseId", "d"}};
  for (bool by_length : {true, false}) {
    SCOPED_TRACE(by_length ? "by length" : "endless");
    const std::string fits = "\"" + std::string(998, 'x') + "\"";
    standin.answer({200, fits});
    auto whole = call("fetch_database_schema", kd);
    ASSERT_TRUE(whole.ok) << whole.value.dump().substr(0, 200);
    EXPECT_EQ(whole.value, std::string(998, 'x'));

    standin.answer(by_length ? StandinReply{200, fits + " "} : endless(200, "[1,"));
    auto over = call("fetch_database_schema", kd);
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.text(),
              "Failed to parse database schema JSON: the answer is larger than 1000 bytes; reading "
              "stopped there");
  }
}

TEST_F(RequestRecipe, TheDeadlineCoversTheBody) {
  endpoint.timeout = std::chrono::milliseconds(300);
  // With both size limits at their maximum, only the deadline can stop an endless body.
  endpoint.answer_limit = std::numeric_limits<std::size_t>::max();
  endpoint.error_answer_limit = std::numeric_limits<std::size_t>::max();
  // The status line comes at once, then the body without end, as fast as
  // loopback carries it.
  for (int status : {200, 502}) {
    SCOPED_TRACE(status);
    standin.answer(endless(status, std::string(4096, ' ')));
    auto answer = call("fetch_workspace_users", {{"apiKey", kKey}});
    EXPECT_FALSE(answer.ok);
    if (status == 200) {
      EXPECT_TRUE(starts_with(answer.text(), "Failed to parse users JSON: ")) << answer.text();
      EXPECT_NE(answer.text().find("timed out"), std::string::npos) << answer.text();
    } else {
      // The body is unreadable: the command's fallback, the empty text.
      EXPECT_EQ(answer.text(), "Notion API error (502 Bad Gateway): ");
    }
  }
}

TEST_F(RequestRecipe, ALongErrorBodyIsCutToItsStartAndNotionsOwnTextsStayWhole) {
  // Error bodies are shown up to 1000 bytes and then marked with their total size. Notion's own
  // error JSON is cut down to code and message, with the message kept whole even at 1500 bytes and
  // the padding dropped. An endless body shows "more than 4194304 bytes" because reading stopped
  // there.
  const std::string message(1500, 'm');
  const std::string notion_error = Json({{"object", "error"},
                                         {"status", 400},
                                         {"code", "validation_error"},
                                         {"message", message},
                                         {"padding", std::string(2 * 1024 * 1024, 'p')}})
                                       .dump();
  std::string accented = "a";
  // The body is "a" plus 700 two-byte characters, 1401 bytes in all. Byte 1000 would split a
  // character, so the shown part stops at 999 bytes.
  for (int i = 0; i < 700; ++i) accented += "\xC3\xA9";  // é, two bytes each
  struct Case {
    const char* what;
    std::string body;
    bool endless;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a short body", R"({"code":"x"})", false, R"({"code":"x"})"},
      {"exactly the shown length", std::string(1000, 'a'), false, std::string(1000, 'a')},
      {"2 MB of text", std::string(2 * 1024 * 1024, 'b'), false,
       std::string(1000, 'b') + " [cut: 2097152 bytes in all]"},
      {"Notion's error with a long member", notion_error, false,
       R"({"code":"validation_error","message":")" + message + R"("} [cut: )" +
           std::to_string(notion_error.size()) + " bytes in all]"},
      {"a character across the cut", accented, false,
       accented.substr(0, 999) + " [cut: 1401 bytes in all]"},
      {"an endless body", std::string(4096, 'c'), true,
       std::string(1000, 'c') + " [cut: more than 4194304 bytes]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    standin.answer(c.endless ? endless(400, c.body) : StandinReply{400, c.body});
    EXPECT_EQ(call("fetch_database_schema", {{"apiKey", kKey}, {"databaseId", "d"}}).text(),
              "Notion API error (400 Bad Request): " + c.shown);
    // Both commands show the same cut body, each after its own prefix.
    EXPECT_EQ(call("test_notion_api", {{"apiKey", kKey}}).text(), "API error: 400 - " + c.shown);
  }
}

}  // namespace
}  // namespace tallyjot
