/*
 * Looks for TallyPrime's Data folder in two passes. The first reads the tally.ini files found
 * under the home folder, the Wine and CrossOver prefixes and the Windows install folders, and
 * takes the first whose Data line leads to an existing folder. The second tries the default
 * folders, which must also hold a numbered company folder. The environment is read once into a
 * struct and passed down, and the order of the candidate lists is the order of preference.
 * Warnings gathered on the way stay in the result even when a later candidate succeeds.
 */
#include "src/import_export/tally_data_dir_detection.h"

#include <cstdlib>

#include <fmt/format.h>

#include "src/import_export/company_folder_inspection.h"
#include "src/import_export/folder_listing.h"
#include "src/util/read_file.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

namespace fs = std::filesystem;

// A tally.ini is a few lines; anything larger is not one.
constexpr std::uint64_t tally_ini_size_limit = 1024 * 1024;
constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

const fs::path crossover_bottles = "Library/Application Support/CrossOver/Bottles";
// Starts with drive_c, so it's joined to the root of a prefix or bottle, whereas
// wine_tally_ini_candidates expects the drive_c folder itself.
const fs::path public_data = "drive_c/users/Public/TallyPrime";

// File names may hold bytes that aren't UTF-8; they are replaced so that the texts in the result
// are valid UTF-8.
std::string shown(const fs::path& path) { return util::replace_invalid_utf8(path.string()); }

// The names in a folder, in listing order; nothing when it cannot be listed.
std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    if (auto entries = list_folder(folder, UnreadableEntries::skip)) {
        for (auto& entry : *entries) {
            names.push_back(std::move(entry.name));
        }
    }
    return names;
}

// The drive_c folders of the Linux prefixes beyond the usual ones: $WINEPREFIX and the
// bottles of CrossOver for Linux.
std::vector<fs::path> linux_prefix_drives(const DetectionEnvironment& environment) {
    std::vector<fs::path> drives;
    if (environment.wine_prefix) {
        drives.push_back(*environment.wine_prefix / "drive_c");
    }
    if (environment.home) {
        const auto bottles = *environment.home / ".cxoffice";
        for (const auto& bottle : entry_names(bottles)) {
            drives.push_back(bottles / bottle / "drive_c");
        }
    }
    return drives;
}

// The order matters, because detection stops at the first file that leads to a folder: CrossOver
// bottles, the Wine folders in the home folder, the Windows locations, and last the prefixes from
// linux_prefix_drives.
std::vector<fs::path> tally_ini_candidates(const DetectionEnvironment& environment) {
    std::vector<fs::path> candidates;
    if (environment.home) {
        const auto& home = *environment.home;
        const auto bottles = home / crossover_bottles;
        for (const auto& bottle : entry_names(bottles)) {
            wine_tally_ini_candidates(bottles / bottle / "drive_c", candidates);
        }
        wine_tally_ini_candidates(home / ".wine" / "drive_c", candidates);
        wine_tally_ini_candidates(home / "Library/Application Support/Wine/prefixes" / "drive_c",
                                  candidates);
    }
    if (environment.program_files) {
        const fs::path program_files(*environment.program_files);
        candidates.push_back(program_files / "TallyPrime" / "tally.ini");
        candidates.push_back(program_files / "Tally.ERP9" / "tally.ini");
    }
    // Outside Windows the backslashes are ordinary characters of a file name, so these entries
    // normally name nothing and drop out in the filter below.
    candidates.emplace_back("C:\\TallyPrime\\tally.ini");
    candidates.emplace_back("C:\\Program Files\\TallyPrime\\tally.ini");
    for (const auto& drive : linux_prefix_drives(environment)) {
        wine_tally_ini_candidates(drive, candidates);
    }
    // The Windows entries were added unchecked, so they are filtered here, which keeps the order
    // of the rest. When ProgramFiles is C:\Program Files the same file can stand in the list
    // twice; the second entry is reached only if the first led to no folder.
    std::erase_if(candidates, [](const fs::path& candidate) { return !names_regular_file(candidate); });
    return candidates;
}

// A folder to try and the text reported as its source if it's the one chosen.
struct DefaultFolder {
    fs::path folder;
    std::string label;
};

// Only lists places, in order of preference; whether they exist and hold companies is checked by
// detect_tally_data_dir_with.
std::vector<DefaultFolder> default_folders(const DetectionEnvironment& environment) {
    std::vector<DefaultFolder> folders;
    // "data" and "Data" are two different folders on a disk that tells letter case apart, so both
    // spellings are tried.
    const auto add_both_cases = [&folders](const fs::path& drive_root, std::string_view label) {
        folders.push_back({drive_root / public_data / "data",
                           fmt::format("{} default Public\\TallyPrime\\data", label)});
        folders.push_back({drive_root / public_data / "Data",
                           fmt::format("{} default Public\\TallyPrime\\Data", label)});
    };
    if (environment.home) {
        const auto bottles = *environment.home / crossover_bottles;
        for (const auto& bottle : entry_names(bottles)) {
            add_both_cases(bottles / bottle, "CrossOver");
        }
        folders.push_back({*environment.home / ".wine" / public_data / "data",
                           "Wine default Public\\TallyPrime\\data"});
    }
    if (environment.public_folder) {
        folders.push_back({fs::path(*environment.public_folder) / "TallyPrime" / "Data",
                           "Windows Public\\TallyPrime\\Data"});
    }
    folders.push_back(
        {"C:\\Users\\Public\\TallyPrime\\Data", "Windows C:\\Users\\Public\\TallyPrime\\Data"});
    if (environment.wine_prefix) {
        add_both_cases(*environment.wine_prefix, "Wine");
    }
    if (environment.home) {
        const auto bottles = *environment.home / ".cxoffice";
        for (const auto& bottle : entry_names(bottles)) {
            add_both_cases(bottles / bottle, "CrossOver");
        }
    }
    return folders;
}

// Whether the folder holds a real folder (not a link) named by ASCII digits only.
bool holds_numbered_company_folder(const fs::path& folder) {
    auto entries = list_folder(folder, UnreadableEntries::skip);
    if (!entries) {
        return false;
    }
    for (const auto& entry : *entries) {
        // A folder named "10000" counts; "10000a", or a file named "10000", doesn't.
        if (entry.kind == EntryKind::folder && is_ascii_digits(entry.name)) {
            return true;
        }
    }
    return false;
}

// The nearest folder named "drive_c" in any letter case that holds the file.
std::optional<fs::path> enclosing_drive_c(const fs::path& file) {
    // For .../drive_c/Program Files/TallyPrime/tally.ini the walk passes TallyPrime and Program
    // Files and stops at drive_c.
    for (auto folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (util::ascii_iequals(folder.filename().string(), "drive_c")) {
            return folder;
        }
        // A root is its own parent, so without this test an absolute path with no drive_c would
        // loop for ever. A relative path ends at the empty path instead.
        if (folder == folder.parent_path()) {
            break;
        }
    }
    return std::nullopt;
}

// "C:\..." or "c:/...": a letter, a colon and a separator.
bool is_drive_path(std::string_view value) {
    // A text shorter than three characters gives '\0', which fails the letter test, so the later
    // indexes are never read past the end. "C:" is refused and "C:\" passes.
    const auto letter = value.size() >= 3 ? value[0] : '\0';
    return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
           value[1] == ':' && (value[2] == '\\' || value[2] == '/');
}

bool exists_following_links(const fs::path& path) {
    std::error_code error;
    // The overload with an error code doesn't throw on a file system error; such an error counts
    // as not existing.
    return fs::exists(path, error) && !error;
}

// `parent` / `name`, or the first entry of `parent` whose name equals `name` ignoring ASCII
// letter case when nothing has that exact name. A prefix keeps Windows's folders on a disk
// that tells "data" from "Data".
fs::path child_ignoring_case(const fs::path& parent, const std::string& name) {
    auto exact = parent / name;
    if (exists_following_links(exact)) {
        return exact;
    }
    if (auto entries = list_folder(parent, UnreadableEntries::skip)) {
        for (const auto& entry : *entries) {
            if (util::ascii_iequals(entry.name, name)) {
                return parent / entry.name;
            }
        }
    }
    // With no match the exact path is returned although nothing is there, so the caller still has
    // a full path to extend or to show in a warning.
    return exact;
}

// The rest of a drive path ("Users\Public\TallyPrime\data") inside the prefix's drive_c,
// one component at a time. ".." never climbs above drive_c, as it never climbs above C:\.
fs::path resolve_in_drive(const fs::path& drive_c, std::string_view rest) {
    // A stack of the folders entered so far, with drive_c at the bottom.
    // "Users\..\TallyPrime\data" enters Users, drops it again, then enters TallyPrime and data.
    std::vector<fs::path> steps{drive_c};
    std::size_t start = 0;
    // A start equal to the size yields one last empty component, which is skipped; the next start
    // lies past the end and finishes the loop.
    while (start <= rest.size()) {
        auto end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        const auto component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (steps.size() > 1) {
                steps.pop_back();
            }
            continue;
        }
        steps.push_back(child_ignoring_case(steps.back(), std::string(component)));
    }
    return steps.back();
}

// Where the Data line's value of the tally.ini at `ini` points.
fs::path resolve_data_path(const fs::path& ini, std::string_view value) {
    const auto text = util::trim_unicode_whitespace(value);
    const fs::path as_written{std::string(text)};
    // The value is tried unchanged first, which covers Windows itself and a tally.ini that holds a
    // path of the host system.
    if (names_folder(as_written)) {
        return as_written;
    }
    const auto drive_c = enclosing_drive_c(ini);
    if (!drive_c) {
        return as_written;
    }
    if (is_drive_path(text)) {
        // Drops the letter, the colon and the separator; whichever drive the letter names, the
        // rest is looked up inside this drive_c.
        return resolve_in_drive(*drive_c, text.substr(3));
    }
    // Not a drive path, so only the last component is matched without regard to case, and only
    // when the path doesn't exist as written. A path ending in a separator has no last component
    // to match.
    if (exists_following_links(as_written) || !as_written.has_filename()) {
        return as_written;
    }
    return child_ignoring_case(as_written.parent_path(), as_written.filename().string());
}

// Each failure adds a warning and gives no text, so the caller moves on to the next candidate.
std::optional<std::string> read_tally_ini(const fs::path& ini, std::vector<std::string>& warnings) {
    auto bytes = util::read_regular_file(ini, tally_ini_size_limit);
    if (!bytes) {
        warnings.push_back(
            fmt::format("failed to read {}: {}", shown(ini), bytes.error().reason(tally_ini_size_limit)));
        return std::nullopt;
    }
    if (!util::is_valid_utf8(*bytes)) {
        warnings.push_back(fmt::format("failed to read {}: the file is not valid UTF-8 text", shown(ini)));
        return std::nullopt;
    }
    // Left in place, the mark would become part of the first line's text and could hide a key that
    // stands there.
    if (bytes->starts_with(utf8_byte_order_mark)) {
        bytes->erase(0, utf8_byte_order_mark.size());
    }
    return std::move(*bytes);
}

}  // namespace

// Appends the files that exist under this drive_c, in the order listed, and leaves what the list
// already holds.
void wine_tally_ini_candidates(const fs::path& drive_c, std::vector<fs::path>& candidates) {
    for (const auto* relative : {"Program Files/TallyPrime/tally.ini",
                                 "Program Files (x86)/TallyPrime/tally.ini", "TallyPrime/tally.ini",
                                 "Program Files/Tally.ERP9/tally.ini"}) {
        auto candidate = drive_c / relative;
        if (names_regular_file(candidate)) {
            candidates.push_back(std::move(candidate));
        }
    }
}

// Returns the value of the first line whose key is "data" in any letter case. The line Data =
// "C:\TallyPrime\Data" gives C:\TallyPrime\Data without the quotes; comments, blank lines and
// lines without an equals sign, such as section headings, are skipped.
std::optional<std::string> tally_ini_data_value(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        // Moved on before the tests below, because each of them continues with the next line.
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = util::trim_unicode_whitespace(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // The whole key has to match, so a line such as "Data Path=..." is passed over.
        if (!util::ascii_iequals(util::trim_unicode_whitespace(line.substr(0, equals)), "data")) {
            continue;
        }
        auto value = util::trim_unicode_whitespace(line.substr(equals + 1));
        // Quotes are removed from each end separately, paired or not; spaces inside them stay.
        while (value.starts_with('"')) {
            value.remove_prefix(1);
        }
        while (value.ends_with('"')) {
            value.remove_suffix(1);
        }
        if (value.empty()) {
            // An empty Data line ends the search: a later Data line in the same file isn't looked
            // at.
            return std::nullopt;
        }
        return std::string(value);
    }
    return std::nullopt;
}

DetectionEnvironment detection_environment_of_process() {
    DetectionEnvironment environment;
    // HOME wins when both are set; USERPROFILE is read only when HOME is absent.
    if (const char* home = std::getenv("HOME")) {
        environment.home = fs::path(home);
    } else if (const char* profile = std::getenv("USERPROFILE")) {
        environment.home = fs::path(profile);
    }
    const auto unicode_value = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // A value that isn't valid UTF-8 is treated as if the variable weren't set.
        if (value == nullptr || !util::is_valid_utf8(value)) {
            return std::nullopt;
        }
        return std::string(value);
    };
    environment.program_files = unicode_value("ProgramFiles");
    environment.public_folder = unicode_value("PUBLIC");
    // An empty WINEPREFIX counts as unset; joined with "drive_c" it would otherwise give a path
    // relative to the working folder.
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        environment.wine_prefix = fs::path(prefix);
    }
    return environment;
}

DataDirDetection auto_detect_tally_data_dir() {
    return detect_tally_data_dir_with(detection_environment_of_process());
}

DataDirDetection detect_tally_data_dir_with(const DetectionEnvironment& environment) {
    DataDirDetection detection;
    for (const auto& ini : tally_ini_candidates(environment)) {
        const auto text = read_tally_ini(ini, detection.warnings);
        if (!text) {
            continue;
        }
        const auto value = tally_ini_data_value(*text);
        if (!value) {
            continue;
        }
        const auto resolved = resolve_data_path(ini, *value);
        // A folder named by a tally.ini only has to exist. It needs no company folder inside,
        // since the file names it outright.
        if (names_folder(resolved)) {
            detection.path = shown(resolved);
            detection.source = fmt::format("tally.ini ({})", shown(ini));
            return detection;
        }
        // A Data line that leads nowhere is reported but doesn't end the search, so an outdated
        // tally.ini can't hide a working one further down the list.
        detection.warnings.push_back(
            fmt::format("Found Data={} in {} but resolved path does not exist: {}",
                        util::replace_invalid_utf8(*value), shown(ini), shown(resolved)));
    }
    for (const auto& candidate : default_folders(environment)) {
        // A default folder is only a guess, so its existence isn't enough: it must also hold a
        // folder named by digits.
        if (names_folder(candidate.folder) && holds_numbered_company_folder(candidate.folder)) {
            detection.path = shown(candidate.folder);
            detection.source = candidate.label;
            return detection;
        }
    }
    // Reached only when both passes found nothing. The path and source were never assigned, and
    // this warning comes after the ones gathered on the way.
    detection.warnings.emplace_back(nothing_detected_warning);
    return detection;
}

}  // namespace zorvane::import_export
