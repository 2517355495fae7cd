#include "support/webdriver.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/loopback.hpp"
#include "support/sni_watcher.hpp"

extern char** environ;

namespace tallyjot::testing {

WebDriver::WebDriver(const std::string& program, int inspector_port)
    : curl_(curl_easy_init()), port_(free_port()) {
  std::string port = "--port=" + std::to_string(port_);
  std::string target = "--target=127.0.0.1:" + std::to_string(inspector_port);
  std::string exe = "WebKitWebDriver";
  char* argv[] = {exe.data(), port.data(), target.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) driver_pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  if (driver_pid_ < 0) return;
  Json capabilities = {
      {"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}}}}}}}};
  pump_until(
      [&] {
        Json answer = request("POST", "/session", &capabilities);
        if (answer.is_object() && answer.contains("value") && answer["value"].is_object() &&
            answer["value"].contains("sessionId")) {
          session_ = answer["value"]["sessionId"].get<std::string>();
        }
        return !session_.empty();
      },
      60000);
}

WebDriver::~WebDriver() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
  if (driver_pid_ > 0) {
    ::kill(driver_pid_, SIGKILL);
    ::waitpid(driver_pid_, nullptr, 0);
  }
}

Json WebDriver::request(const std::string& method, const std::string& path, const Json* body) {
  auto* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) return nullptr;
  // Options of the last request go; its connection stays open.
  curl_easy_reset(curl);
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string payload = body != nullptr ? body->dump() : std::string();
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (body != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) return nullptr;
  return Json::parse(reply, nullptr, false);
}

Json WebDriver::command(const std::string& method, const std::string& path, const Json& body) {
  return request(method, "/session/" + session_ + path, &body);
}

std::optional<std::string> WebDriver::wait_alert_text(int timeout_ms) {
  std::optional<std::string> text;
  pump_until(
      [&] {
        Json alert = command("GET", "/alert/text");
        if (alert.contains("value") && alert["value"].is_string())
          text = alert["value"].get<std::string>();
        return text.has_value();
      },
      timeout_ms);
  return text;
}

Json WebDriver::script(const std::string& body) {
  Json answer = command("POST", "/execute/sync", {{"script", body}, {"args", Json::array()}});
  return answer.is_object() && answer.contains("value") ? answer["value"] : Json(nullptr);
}

Json WebDriver::call(const std::string& expression) {
  std::string source =
      "const done = arguments[0];"
      "Promise.resolve().then(() => " +
      expression +
      ").then(v => done({ok: v === undefined ? null : v}),"
      " e => done({err: typeof e === 'string' ? e : String(e)}));";
  Json answer = command("POST", "/execute/async", {{"script", source}, {"args", Json::array()}});
  return answer.is_object() && answer.contains("value") ? answer["value"] : Json(nullptr);
}

bool WebDriver::switch_to_label(const std::string& label, int timeout_ms) {
  return pump_until(
      [&] {
        Json handles = request("GET", "/session/" + session_ + "/window/handles", nullptr);
        if (!handles.is_object() || !handles["value"].is_array()) return false;
        for (const auto& handle : handles["value"]) {
          command("POST", "/window", {{"handle", handle}});
          if (script("return window.__TALLYJOT__ && window.__TALLYJOT__.currentWindow.label") ==
              label)
            return true;
        }
        return false;
      },
      timeout_ms);
}

}  // namespace tallyjot::testing
