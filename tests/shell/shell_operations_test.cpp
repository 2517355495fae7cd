#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_shell.hpp"

namespace tallyjot {
namespace {

// Every operation of the table, granted as the manifest grants it and called
// by a page: it reaches its body, or gets the refusal the table means.
TEST(ShellOperations, EachIsCarriedOutOrRefusedOnPurpose) {
  PermissionGrant grant{{"main"}, "tallyjot://localhost", {}, {"https://*"}};
  for (const ShellOperation& op : shell_operations()) grant.operations.emplace_back(op.name);
  AppState state;
  testing::TestShell shell;
  Runtime runtime;
  App app{state, shell, runtime};
  std::vector<std::string> opened;
  Bridge bridge{app, grant, PackageInfo{"tallyjot", "0.2.0", "", "", "dev.tallyjot.app"}, nullptr,
                [&opened](const std::string& url) {
                  opened.push_back(url);
                  return Status{};
                }};
  WindowRecipe recipe;
  recipe.label = "main";
  recipe.visible = false;
  WindowPtr window = *shell.build_window(recipe);
  const std::string token = random_token();

  std::vector<std::string> carried_out;
  for (const std::string& op : grant.operations) {
    SCOPED_TRACE(op);
    const Json args =
        op == "opener.open_url" ? Json{{"url", "https://example.com/"}} : Json::object();
    int answers = 0;
    bool ok = false;
    Json value;
    bridge.receive(PageSender{window, "tallyjot://localhost/index.html", token},
                   bridge_message(token, "d0c", 1, "shell:" + op, args.dump()),
                   [&](const CallRef&, bool answer_ok, const Json& v) {
                     ++answers;
                     ok = answer_ok;
                     value = v;
                   });
    shell.drain();
    ASSERT_EQ(answers, 1);
    const ShellOperation* row = find_shell_operation(op);
    ASSERT_NE(row, nullptr);
    if (row->run == nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, "shell operation " + op + " is not available");
    } else {
      EXPECT_NE(value, not_available_text(op));
      carried_out.push_back(op);
    }
  }
  std::sort(carried_out.begin(), carried_out.end());
  EXPECT_EQ(carried_out,
            (std::vector<std::string>{"app.identifier", "app.name", "app.version", "event.listen",
                                      "event.unlisten", "opener.open_url", "window.close",
                                      "window.hide", "window.is_visible", "window.set_focus",
                                      "window.show", "window.start_dragging"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/"}));

  // No name twice, so that no row hides another.
  std::vector<std::string> names = grant.operations;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(find_shell_operation("window.set_size"), nullptr);
}

}  // namespace
}  // namespace tallyjot
