// The real program against hostile pages served from loopback: a foreign
// frame inside its page, a foreign page in its window while answers are
// pending, navigations away from its origin, and a message nested too deep.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "support/e2e_session.hpp"
#include "support/loopback.hpp"
#include "support/sni_watcher.hpp"

namespace tallyjot::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOwnDrop =
    "Dropped a page message from outside the program's own document in window main";

// A frame that tries every way into the bridge, then tells its parent.
constexpr const char* kFramePage = R"(<!doctype html><title>frame</title><script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyjot;
const report = {handler: !!handler, posted: 0, parent: ''};
const calls = [['save_language_setting', {language: 'de'}],
               ['save_settings_to_store', {apiKey: 'secret_frame', databaseId: 'db-frame'}],
               ['shell:window.hide', {}]];
function post(text) { handler.postMessage(text); report.posted++; }
calls.forEach(([cmd, args], i) => {
  post(JSON.stringify({id: i + 1, cmd: cmd, args: args}));
  post('0123456789abcdef0123456789abcdef\nabc\n' + JSON.stringify({id: i + 1, cmd: cmd}) + '\n' + JSON.stringify(args));
});
post('['.repeat(100000) + ']'.repeat(100000));
const typing = window.webkit.messageHandlers.tallyjotTyping;
for (const text of ['ready', '0123456789abcdef0123456789abcdef\nready']) { typing.postMessage(text); report.posted++; }
try { parent.__TALLYJOT__.invoke('save_language_setting', {language: 'de'}); report.parent = 'reached'; }
catch (e) { report.parent = e.name; }
parent.postMessage(JSON.stringify(report), '*');
</script>)";

// Records every touch of the names an answer or event would use.
constexpr const char* kForeignPage = R"(<!doctype html><title>foreign</title><script>
window.received = [];
const trap = new Proxy({}, {get(target, key) {
  window.received.push(String(key));
  return (...args) => window.received.push(JSON.stringify(args));
}});
for (const name of ['__TALLYJOT_INTERNALS__', '__TALLYJOT__']) {
  Object.defineProperty(window, name, {get() { window.received.push(name); return trap; }});
}
</script><p>another origin</p>)";

// Pages by path on 127.0.0.1, and a proxy that holds CONNECT requests to
// Notion until released, so that the program's Notion calls stay pending; it
// refuses every other host.
class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = loopback_socket(&port_);
    ::listen(fd_, 16);
    ::pipe2(stop_, O_CLOEXEC);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    release();
    char b = 1;
    (void)::write(stop_[1], &b, 1);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void page(const std::string& path, const std::string& html) {
    std::lock_guard lock(mutex_);
    pages_[path] = html;
  }
  std::size_t connects() {
    std::lock_guard lock(mutex_);
    return connects_;
  }
  // Requests other than CONNECT, whatever their path.
  std::size_t served() {
    std::lock_guard lock(mutex_);
    return served_;
  }
  // Ends every held CONNECT without an answer.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    held_.notify_all();
  }

 private:
  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) return;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      connections_.emplace_back([this, client] {
        serve(client);
        ::close(client);
      });
    }
  }
  void serve(int client) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return;
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    if (request.rfind("CONNECT ", 0) == 0) {
      if (request.rfind("CONNECT api.notion.com:443 ", 0) != 0) {
        const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        (void)::send(client, refused.data(), refused.size(), MSG_NOSIGNAL);
        return;
      }
      std::unique_lock lock(mutex_);
      ++connects_;
      held_.wait(lock, [&] { return released_; });
      return;
    }
    const std::size_t path_start = request.find(' ') + 1;
    const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
    std::string body, status = "200 OK";
    {
      std::lock_guard lock(mutex_);
      ++served_;
      auto it = pages_.find(path);
      if (it == pages_.end()) {
        status = "404 Not Found";
      } else {
        body = it->second;
      }
    }
    const std::string reply =
        "HTTP/1.1 " + status +
        "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable held_;
  std::map<std::string, std::string> pages_;
  std::size_t connects_ = 0;
  std::size_t served_ = 0;
  bool released_ = false;
  std::vector<std::thread> connections_;  // joined at the end: a test makes few
  std::thread acceptor_;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t count(const std::vector<std::string>& lines, const std::string& text) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

struct Hostile : ProgramTest {
  fs::path settings = config_dir() / "settings.json";
  SniWatcher watcher;
  LoopbackServer server;
  std::map<std::string, std::string> extra;
  std::unique_ptr<WebDriver> driver;

  void SetUp() override {
    ASSERT_TRUE(watcher.ready());
    server.page("/frame.html", kFramePage);
    server.page("/foreign.html", kForeignPage);
  }

  // The program with a driver on its settings page, once the page has
  // settled on its view and shown its window.
  std::unique_ptr<Program> launch() {
    auto program = start_driven(driver, extra);
    wait_for_settings_page(*driver);
    return program;
  }

  // A handler for web addresses that writes each address it is given to a
  // file: the system browser of these tests.
  fs::path record_opened_addresses() {
    fs::path record = home / "opened.txt";
    fs::create_directories(home / "data" / "applications");
    std::ofstream(home / "data" / "applications" / "record-url.desktop")
        << "[Desktop Entry]\nType=Application\nName=Record\nExec=sh -c 'echo \"$1\" >> "
        << record.string()
        << "' sh "
           "%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;\n";
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=record-url.desktop\n"
           "x-scheme-handler/https=record-url.desktop\nx-scheme-handler/file=record-url.desktop\n";
    return record;
  }
};

TEST_F(Hostile, AForeignFramesCallsAreDroppedAndLoggedAndChangeNothing) {
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << R"({"language": "en", "notion_database_id": "db-own"})";
  // Foreign frames never load in the shipped program; the test build lets
  // this one in to show what it could reach.
  extra = {{"TALLYJOT_TEST_FOREIGN_ORIGIN", server.origin()}};
  auto program = launch();
  const std::string before = read_bytes(settings);

  driver->script(
      "window.frameReport = new Promise(done => addEventListener('message', e => done(e.data)));"
      "const frame = document.createElement('iframe');"
      "frame.src = '" +
      server.origin() +
      "/frame.html';"
      "document.body.appendChild(frame);");
  Json report = driver->call("window.frameReport");
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(Json::parse(report["ok"].get<std::string>()),
            Json({{"handler", true}, {"posted", 9}, {"parent", "SecurityError"}}));
  ASSERT_TRUE(pump_until([&] { return count(program->err(), kOwnDrop) == 9; }, 60000))
      << count(program->err(), kOwnDrop);

  // The page's own calls still work, and see nothing changed.
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('get_current_language')"),
            Json({{"ok", "en"}}));
  Json loaded = driver->call("window.__TALLYJOT__.invoke('load_settings')");
  EXPECT_EQ(loaded["ok"]["notion_database_id"], "db-own");
  EXPECT_EQ(loaded["ok"]["notion_api_key"], "");
  EXPECT_EQ(driver->call("window.__TALLYJOT__.currentWindow.isVisible()"), Json({{"ok", true}}));
  EXPECT_EQ(read_bytes(settings), before);
  EXPECT_FALSE(fs::exists(settings.parent_path() / "settings_fallback.json"));
}

TEST_F(Hostile, AForeignPageInTheWindowReceivesNoneOfThePendingAnswers) {
  extra = {{"TALLYJOT_TEST_FOREIGN_ORIGIN", server.origin()},
           {"https_proxy", server.origin()},
           {"HTTPS_PROXY", server.origin()},
           {"no_proxy", ""},
           {"NO_PROXY", ""}};
  auto program = launch();

  // A Notion call whose answer waits at the proxy.
  driver->script(
      "window.__TALLYJOT__.invoke('fetch_workspace_users', {apiKey: 'secret_pending'})"
      ".then(v => console.log(v), e => console.log(e)); return null;");
  ASSERT_TRUE(pump_until([&] { return server.connects() == 1; }, 60000));

  const std::string foreign = server.origin() + "/foreign.html";
  driver->script("location.href = '" + foreign + "'; return null;");
  ASSERT_TRUE(pump_until([&] { return driver->script("return location.href") == foreign; }, 60000));
  ASSERT_EQ(driver->script("return window.received"), Json::array());

  server.release();
  ASSERT_TRUE(program->wait_for_err(
      "Dropped the answer to a call of fetch_workspace_users: its document is gone"));
  EXPECT_EQ(driver->script("return window.received"), Json::array());
  for (const auto& line : program->out())
    EXPECT_EQ(line.find("secret_pending"), std::string::npos) << line;

  // Back on our page, the program answers its new document as ever.
  driver->command("POST", "/url", {{"url", "tallyjot://localhost/"}});
  ASSERT_TRUE(pump_until(
      [&] { return driver->script("return typeof window.__TALLYJOT__") == "object"; }, 60000));
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
            Json({{"ok", "GTK3 (app.cpp) is working!"}}));
}

TEST_F(Hostile, NavigationsAwayFromOurOriginLeaveTheWindowOnItsPage) {
  const fs::path record = record_opened_addresses();
  auto program = launch();
  const std::string page = driver->script("return location.href").get<std::string>();

  // Nothing but our pages loads, asked by the page or by the driver (WebKit
  // keeps a page from asking for a file itself).
  for (const char* target : {"data:text/html,<p>data</p>", "tallyjot://elsewhere/"}) {
    driver->script(std::string("location.href = '") + target + "'; return null;");
  }
  driver->command("POST", "/url", {{"url", "file:///etc/hostname"}});
  for (const char* refused :
       {"file:///etc/hostname", "data:text/html,<p>data</p>", "tallyjot://elsewhere/"}) {
    EXPECT_TRUE(
        program->wait_for_err(std::string("Refused to load ") + refused + " in window main"))
        << refused;
  }
  EXPECT_EQ(driver->script("return location.href"), page);
  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
            Json({{"ok", "GTK3 (app.cpp) is working!"}}));
  EXPECT_FALSE(fs::exists(record));
}

// Every way a page can send the window, a frame or a new window to another
// server is refused before its request leaves: the trap hears nothing and no
// browser opens. Only the user's own click on a link opens the browser.
TEST_F(Hostile, NoRequestReachesAForeignServerAndOnlyTheUsersClickOpensTheBrowser) {
  const fs::path record = record_opened_addresses();
  LoopbackServer trap;
  auto program = launch();
  const std::string page = driver->script("return location.href").get<std::string>();
  const std::string t = trap.origin();
  struct Case {
    const char* what;
    std::string script;
    std::string refused;
  };
  const std::vector<Case> cases = {
      {"a form post",
       "const f = document.createElement('form'); f.method = 'post'; f.action = '" + t +
           "/form';"
           "const i = document.createElement('input'); i.name = 'apiKey'; i.value = "
           "'secret_form_body';"
           "f.appendChild(i); document.body.appendChild(f); f.submit();",
       "Refused to load " + t + "/form in window main"},
      {"a meta refresh",
       "const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=" +
           t + "/refresh'; document.head.appendChild(m);",
       "Refused to load " + t + "/refresh in window main"},
      {"a foreign frame",
       "const f = document.createElement('iframe'); f.src = '" + t +
           "/frame'; document.body.appendChild(f);",
       "Refused to load " + t + "/frame in window main"},
      {"a script-made click on a link to a new window",
       "const a = document.createElement('a'); a.href = '" + t +
           "/blank'; a.target = '_blank';"
           "a.textContent = 'blank'; document.body.appendChild(a); a.click();",
       // WebKit itself opens no window for a script without the user's
       // gesture; the refusals of the cases after it show it went by.
       ""},
      {"a script-made click on a plain link",
       "const a = document.createElement('a'); a.href = '" + t +
           "/plain'; a.textContent = 'plain';"
           "document.body.appendChild(a); a.click();",
       "Refused to load " + t + "/plain in window main"},
      {"a script-set location", "location.href = '" + t + "/location';",
       "Refused to load " + t + "/location in window main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver->script(c.script + " return null;");
    if (!c.refused.empty()) {
      EXPECT_TRUE(program->wait_for_err(c.refused)) << joined(program->err());
    }
  }
  EXPECT_EQ(trap.served(), 0u);
  EXPECT_FALSE(fs::exists(record)) << read_bytes(record);
  EXPECT_EQ(driver->script("return location.href"), page);

  // The user clicks the integrations link of the wizard's guide.
  ASSERT_NO_FATAL_FAILURE(leave_landing_page(*driver));
  const std::string link = "a[href='https://www.notion.so/profile/integrations']";
  ASSERT_TRUE(pump_until(
      [&] {
        return driver->script(
                   "const s = [...document.querySelectorAll('.MuiAccordionSummary-root')]"
                   "  .find(e => e.textContent.includes('How to set up Notion integration'));"
                   "if (s && s.getAttribute('aria-expanded') !== 'true') s.click();"
                   "const a = document.querySelector(\"" +
                   link +
                   "\");"
                   "const c = a && a.closest('.MuiCollapse-root');"
                   "return !!c && c.classList.contains('MuiCollapse-entered');") == true;
      },
      kPatienceMs));
  Json found = driver->command("POST", "/element", {{"using", "css selector"}, {"value", link}});
  ASSERT_TRUE(found.contains("value") && found["value"].is_object()) << found.dump();
  driver->command("POST",
                  "/element/" + found["value"].begin().value().get<std::string>() + "/click");
  ASSERT_TRUE(pump_until(
      [&] { return read_bytes(record) == "https://www.notion.so/profile/integrations\n"; },
      kPatienceMs))
      << read_bytes(record);
  EXPECT_EQ(driver->script("return location.href"), page);
  EXPECT_EQ(trap.served(), 0u);
}

TEST_F(Hostile, AMessageNested100000DeepIsRejectedAndTheProgramAnswersItsPage) {
  auto program = launch();
  // Straight into the channel, without the page script: dropped unread.
  driver->script(
      "window.webkit.messageHandlers.tallyjot.postMessage('['.repeat(100000) + "
      "']'.repeat(100000)); return null;");
  ASSERT_TRUE(program->wait_for_err(kOwnDrop));
  // The page script itself cannot write 100,000 levels (the page's JSON
  // writer runs out of stack first); as deep as it can, the program refuses
  // the call with the reason, at once.
  Json deep = driver->call(
      "(() => { let o = {}; for (let i = 0; i < 5000; i++) o = {a: o};"
      " return window.__TALLYJOT__.invoke('save_settings_to_store', o); })()");
  ASSERT_TRUE(deep.contains("err")) << deep.dump().substr(0, 200);
  EXPECT_EQ(deep["err"],
            "the arguments of save_settings_to_store cannot be read: recursion limit exceeded: "
            "more than 128 nested "
            "arrays or objects");
  EXPECT_TRUE(program->wait_for_err(
      "Rejected a call of save_settings_to_store: its arguments cannot be read: "));

  EXPECT_EQ(driver->call("window.__TALLYJOT__.invoke('test_command')"),
            Json({{"ok", "GTK3 (app.cpp) is working!"}}));
  EXPECT_FALSE(program->wait_exit(0).has_value());
  EXPECT_FALSE(fs::exists(settings));
}

}  // namespace
}  // namespace tallyjot::testing
