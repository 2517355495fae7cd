// Notion's answer (status, reason phrase, body, framing) through each of the
// seven Notion commands, sent by the real client over loopback HTTP.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "app/command_table.hpp"
#include "notion/data_sources.hpp"
#include "support/fuzz_app.hpp"
#include "support/http_fake.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;

namespace {

constexpr const char* kKey = "secret_FzKeyQ8w7e6r5t4y3u2";
constexpr const char* kDatabase = "0a1b2c3d-4e5f-6789-0a1b-2c3d4e5f6789";
constexpr std::size_t kAnswerLimit = 4096;
constexpr std::size_t kErrorAnswerLimit = 2048;

struct Command {
  const char* name;
  bool database;
};
constexpr Command kCommands[] = {
    {"test_notion_api", false},      {"fetch_notion_databases", false},
    {"fetch_database_schema", true}, {"fetch_workspace_users", false},
    {"query_database_pages", true},  {"fetch_database_schema_cached", true},
    {"add_to_notion", false},
};

struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  bool ok = false;
  Json value;
};

}  // namespace

// Input: command, framing, two status bytes, the reason phrase up to the
// first newline, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static LogCapture logs;
  static HttpFake server;
  static FuzzProgram program(scratch_dir("notion_answers"), server.base_url());
  // Small limits, so that inputs reach past them.
  program.notion.answer_limit = kAnswerLimit;
  program.notion.error_answer_limit = kErrorAnswerLimit;
  if (size < 4) return -1;

  const Command& command = kCommands[data[0] % 7];
  FakeReply reply;
  reply.framing = static_cast<Framing>(data[1] % 4);
  const bool keep_cache = (data[1] & 0x10) != 0;
  reply.status = 200 + (data[2] << 8 | data[3]) % 800;
  const Split rest = split_at(as_text(data + 4, size - 4), "\n");
  reply.reason.clear();
  for (char c : rest.first) {
    if (c != '\r') reply.reason.push_back(c);
  }
  reply.body = std::string(rest.found ? rest.second : std::string_view());
  server.answer(reply);

  program.state.notion_api_key.set(kKey);
  program.state.notion_database_id.set(kDatabase);
  if (!keep_cache) {
    program.state.schema_cache.set(std::nullopt);
    program.state.held_schema.set(std::nullopt);
  }
  const bool cached = program.state.schema_cache.get().has_value();
  const std::optional<HeldSchema> held = program.state.held_schema.get();

  Json args = {{"apiKey", kKey}};
  if (command.database) args["databaseId"] = kDatabase;
  if (std::string_view(command.name) == "add_to_notion") {
    args = {{"properties", {{"Name", {{"title", {{{"text", {{"content", "Fuzz"}}}}}}}}}},
            {"children", Json::array()}};
  }

  auto waiter = std::make_shared<Waiter>();
  auto resolver = std::make_shared<Resolver>([waiter](bool ok, const Json& value) {
    std::lock_guard lock(waiter->mutex);
    ++waiter->count;
    waiter->ok = ok;
    waiter->value = value;
    waiter->cv.notify_all();
  });
  const std::size_t before = server.request_count();
  if (!command_dispatcher(program.app,
                          CommandCall{command.name, Payload{args, false}, nullptr, resolver})) {
    fault(std::string(command.name) + " was not taken");
  }
  std::unique_lock lock(waiter->mutex);
  if (!waiter->cv.wait_for(lock, std::chrono::seconds(30), [&] { return waiter->count > 0; })) {
    fault(std::string(command.name) + " was not answered");
  }

  const std::size_t sent = server.request_count() - before;
  const bool hit = cached && std::string_view(command.name) == "fetch_database_schema_cached";
  // An add whose answer broke off after its request went out asks once more,
  // whether the page was made.
  const bool may_check = std::string_view(command.name) == "add_to_notion" && sent == 2;
  // Databases found are also searched as data sources, and those with
  // several read in the newer version.
  const bool also_sources =
      std::string_view(command.name) == "fetch_notion_databases" && waiter->ok && sent >= 2;
  if (sent != (hit ? 0u : 1u) && !may_check && !also_sources)
    fault(std::string(command.name) + " sent " + std::to_string(sent) + " requests");
  const std::string status = std::to_string(reply.status);
  if (!hit && (reply.status < 200 || reply.status > 299)) {
    // Without a whole answer, the schema this run already holds serves.
    const bool held_served = std::string_view(command.name) == "fetch_database_schema" &&
                             held.has_value() && waiter->value == held->schema;
    if (waiter->ok && !held_served)
      fault(std::string(command.name) + " took an error status as success");
  }
  if (!hit && (reply.status < 200 || reply.status > 299) && !waiter->ok) {
    const std::string& text = waiter->value.get_ref<const std::string&>();
    // Unless the client refused the answer outright (a NUL in a header, say).
    // Or Notion said that the database holds several data sources.
    if (text.find(status) == std::string::npos && text.rfind("Network", 0) != 0 &&
        text != kSeveralSourcesText) {
      fault("the error text does not name the status: " + text);
    }
  }
  // A 204 or 205 has no body, whatever follows it.
  const bool bodied = reply.status != 204 && reply.status != 205;
  if (!hit && bodied && !waiter->ok && reply.status >= 200 && reply.status <= 299 &&
      reply.framing != Framing::cut_short && reply.body.size() > kAnswerLimit &&
      waiter->value.get_ref<const std::string&>().find("the answer is larger than 4096 bytes") ==
          std::string::npos &&
      waiter->value.get_ref<const std::string&>().rfind("Network", 0) != 0) {
    fault("a 2xx answer past the limit without the limit's text: " +
          waiter->value.get_ref<const std::string&>());
  }
  if (!hit && bodied && waiter->ok && reply.body.size() > kAnswerLimit &&
      std::string_view(command.name) != "test_notion_api" &&
      std::string_view(command.name) != "add_to_notion") {
    fault(std::string(command.name) + " took an answer past the limit");
  }
  if (!hit && !waiter->ok && (reply.status < 200 || reply.status > 299)) {
    // Status text, the command's words, at most 1000 bytes of the body (each
    // invalid byte shown as U+FFFD, three bytes) and the note; or Notion's
    // own code and message, whole.
    const std::string& text = waiter->value.get_ref<const std::string&>();
    if (text.size() > 3200 && text.find("\"message\":") == std::string::npos &&
        text.find("\"code\":") == std::string::npos) {
      fault("an error text of " + std::to_string(text.size()) + " bytes");
    }
  }
  if (waiter->ok && std::string_view(command.name) == "fetch_notion_databases") {
    for (const Json& item : waiter->value) {
      // A source of a database with several also names the source.
      const bool source = item.is_object() && item.size() == 4 &&
                          item.value("dataSourceId", Json()).is_string() &&
                          item.value("dataSourceName", Json()).is_string();
      if (!item.is_object() || (item.size() != 2 && !source) || !item["id"].is_string() ||
          !item["title"].is_string()) {
        fault("a database list item of another shape: " + item.dump());
      }
    }
  }
  if (!waiter->value.is_string() && !waiter->ok) fault("a failure that is not a text");
  // What the page gets must serialise.
  static_cast<void>(waiter->value.dump(-1, ' ', true, Json::error_handler_t::replace));
  expect_not_in_lines(logs.take(), kKey, "the API key");
  return 0;
}
