#pragma once

// A command called through the program's table as a page calls it.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "core/app.hpp"
#include "support/test_shell.hpp"

namespace tallyjot::testing {

// Returns the answer once the runtime has settled, so an asynchronous
// command has answered too; the call must be answered exactly once.
inline std::pair<bool, Json> page_call(App& app, const std::string& name,
                                       Json args = Json::object()) {
  auto [resolver, answer] = recording_resolver();
  EXPECT_TRUE(
      command_dispatcher(app, CommandCall{name, Payload{std::move(args)}, nullptr, resolver}));
  app.runtime().settle();
  std::lock_guard lock(answer->mutex);
  EXPECT_EQ(answer->count, 1) << name;
  return {answer->ok, answer->value};
}

}  // namespace tallyjot::testing
