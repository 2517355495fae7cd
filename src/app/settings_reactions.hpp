#pragma once

#include "settings/reactions.hpp"

namespace tallyjot {

// What follows a settings change in this program: the schema cache emptied,
// the tray's labels rebuilt, an open prompt reopened in its new style, the
// settings window brought up after a reset.
const SettingsReactions& settings_reactions();

}  // namespace tallyjot
