// Reading the TallyPrime connection from "settings.json" at start-up. The user interface
// writes that file through the settings store; the back end reads it once. Anything that
// cannot be read or has the wrong type leaves the defaults; the file is never changed here.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/tally/tally_state.h"

namespace zorvane::tally {

// Applies the store key "settings" ("tallyHost", "tallyPort", "tallyCompany") of the JSON
// text to the state's connection, under its lock, in that order. False when the text is not
// a JSON object (nested past the limit every JSON input has included).
bool apply_tally_settings(TallyState& state, std::string_view settings_json);

// Reads the file and applies it. A missing file is no fault; a file that cannot be read or
// holds no JSON object changes nothing and is described ("settings.json could not be read:
// ...", "settings.json does not hold a JSON object") for set-up to log.
[[nodiscard]] std::expected<void, std::string> read_tally_settings_file(
    TallyState& state, const std::filesystem::path& settings_file);

}  // namespace zorvane::tally
