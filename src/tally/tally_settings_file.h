// Reading the TallyPrime connection from "settings.json" at start-up. The user interface
// writes that file through the settings store; the back end reads it once. Anything that
// cannot be read or has the wrong type is ignored without a word and leaves the defaults.
#pragma once

#include <filesystem>
#include <string_view>

#include "src/tally/tally_state.h"

namespace zorvane::tally {

// Applies the store key "settings" ("tallyHost", "tallyPort", "tallyCompany") of the JSON
// text to the state's connection, under its lock, in that order.
void apply_tally_settings(TallyState& state, std::string_view settings_json);

// Reads the file and applies it; a missing or unreadable file changes nothing.
void read_tally_settings_file(TallyState& state, const std::filesystem::path& settings_file);

}  // namespace zorvane::tally
