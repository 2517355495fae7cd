#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace tallyjot {

// One program per session: the session bus name of the application
// identifier is the lock, and its holder answers org.freedesktop.Application
// at the identifier's object path.
enum class InstanceClaim {
  first,        // the name is ours (or there is no session bus to hold it)
  handed_over,  // another program holds it and has been asked to show itself
};

// Asks for the name before the shell starts. A program that holds it but
// does not answer is an error.
Result<InstanceClaim> claim_single_instance(const std::string& identifier);

// What a later start asks of this program; runs on the event-loop thread, at
// the earliest once this is set. The desktop's activation token comes with it.
void on_second_start(std::function<void()> show);

}  // namespace tallyjot
