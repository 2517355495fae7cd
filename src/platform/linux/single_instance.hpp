#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tallyjot {

// One program per session: the session bus name of the application
// identifier is the lock, and its holder answers org.freedesktop.Application
// (Activate, Open, ActivateAction) and lists its actions through
// org.gtk.Actions (List, Describe) at the identifier's object path.
enum class InstanceClaim {
  first,         // the name is ours (or there is no session bus to hold it)
  handed_over,   // another program holds it and has been asked to act
  none_running,  // a request that starts nothing ("quit") found no program
};

// Asks for the name before the shell starts, on behalf of a start that asks
// for `action` (empty: a plain start), one of `actions`. A later start's
// request goes to the running program with the launcher's activation token;
// a first start keeps its own request for on_second_start. A program that
// holds the name but does not answer is an error.
Result<InstanceClaim> claim_single_instance(const std::string& identifier,
                                            const std::vector<std::string>& actions,
                                            const std::string& action = {});

// What a start asks of this program, by action name (empty for a plain
// later start); runs on the event-loop thread, from the first loop
// iteration after this is set on. The desktop's activation token comes with
// it.
void on_second_start(std::function<void(const std::string& action)> handle);

}  // namespace tallyjot
