// Finding TallyPrime's Data folder on this computer: the "Data=" line of the tally.ini files
// of TallyPrime and Tally.ERP9 installed in Wine and CrossOver prefixes (and where Windows
// would keep them), then the default Public Data folders that hold a numbered company
// folder. Reads the file system and the environment only; writes nothing, keeps nothing
// between calls, never fails (every problem becomes a warning). Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/import_export/company_folder_records.h"

namespace zorvane::import_export {

inline constexpr std::string_view nothing_detected_warning =
    "Could not auto-detect a Tally Data folder. Browse to the folder that contains numbered "
    "company directories (e.g. 10000).";

// The environment detection looks at, read once per call.
struct DetectionEnvironment {
    // HOME if set (even empty), else USERPROFILE if set.
    std::optional<std::filesystem::path> home;
    // ProgramFiles and PUBLIC, each only when set and valid UTF-8.
    std::optional<std::string> program_files;
    std::optional<std::string> public_folder;
    // WINEPREFIX when set and not empty.
    std::optional<std::filesystem::path> wine_prefix;
};

[[nodiscard]] DetectionEnvironment detection_environment_of_process();

// Detection with the process's environment.
[[nodiscard]] DataDirDetection auto_detect_tally_data_dir();

[[nodiscard]] DataDirDetection detect_tally_data_dir_with(const DetectionEnvironment& environment);

// Appends the tally.ini files that exist under the drive_c folder of a Wine or CrossOver
// prefix, in the order TallyPrime's installers place them.
void wine_tally_ini_candidates(const std::filesystem::path& drive_c,
                               std::vector<std::filesystem::path>& candidates);

// The value of the first "Data=" line of a tally.ini text (key in any letter case; comments
// with "#" or ";"), trimmed and stripped of the double quotes around it; nothing when there
// is no such line or its value is empty.
[[nodiscard]] std::optional<std::string> tally_ini_data_value(std::string_view text);

}  // namespace zorvane::import_export
