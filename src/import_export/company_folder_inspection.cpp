/*
 * Judges a company folder from the names, kinds and sizes of its entries. inspect_company_folder
 * checks the path and lists the top level, classify gathers counts, upper-cased names and version
 * suffixes from that listing, and core_version looks for a matching triplet among the names. The
 * folder counts as a company folder when both the triplet and a control file are there; what is
 * odd beyond that becomes a warning, not a failure. The walk for nesting depth runs before
 * classification, so a tree that is too deep fails instead of being described.
 */
#include "src/import_export/company_folder_inspection.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "src/import_export/folder_listing.h"
#include "src/util/paths.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

constexpr std::string_view company_prefix = "COMPANY.";

// Changes a to z and leaves other bytes alone, so UTF-8 names stay valid and the locale plays no
// part; `Company.900` becomes `COMPANY.900`.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), [](char character) {
        return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                    : character;
    });
    return upper;
}

// The digits after the only dot of a name such as "LINKMGR.900" or ".900", or nothing.
std::optional<std::string_view> version_suffix(std::string_view name) {
    const auto dot = name.find('.');
    // `a.b.900` has two dots and gives nothing, as does `COMPANY.TSF`, whose suffix is not digits.
    if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto suffix = name.substr(dot + 1);
    if (!is_ascii_digits(suffix)) {
        return std::nullopt;
    }
    return suffix;
}

// What the top level of a folder holds, as the file-name rules classify it.
struct FolderContents {
    std::uint32_t file_count = 0;
    std::uint64_t byte_size = 0;
    bool control_file = false;
    // The upper-cased names of the regular files, in listing order, and the same as a set.
    std::vector<std::string> names;
    std::set<std::string, std::less<>> name_set;
    // Distinct version suffixes in the order first seen; two or more lead to the mixed-version
    // warning.
    std::vector<std::string> suffixes;
};

FolderContents classify(const std::vector<FolderEntry>& entries) {
    FolderContents contents;
    for (const auto& entry : entries) {
        // Sub-folders, links and special files are not part of a company's data.
        if (entry.kind != EntryKind::regular_file) {
            continue;
        }
        // Counted before the name is checked, so a file whose name is not valid UTF-8 still adds
        // to the count and the bytes but takes no part in the name rules.
        ++contents.file_count;
        contents.byte_size += entry.size;
        if (!util::is_valid_utf8(entry.name)) {
            continue;
        }
        auto upper = ascii_upper(entry.name);
        if (upper.ends_with(".TSF")) {
            contents.control_file = true;
        }
        if (const auto suffix = version_suffix(entry.name);
            suffix && std::ranges::find(contents.suffixes, *suffix) == contents.suffixes.end()) {
            contents.suffixes.emplace_back(*suffix);
        }
        contents.name_set.insert(upper);
        contents.names.push_back(std::move(upper));
    }
    return contents;
}

// The version of the first COMPANY.v in listing order whose MANAGER.v and TRANMGR.v are
// present too.
std::optional<std::string> core_version(const FolderContents& contents) {
    // Goes by listing order, not by the highest version: with full triplets for 900 and 1800, the
    // one whose COMPANY file is listed first wins. A COMPANY.v without its two partners is passed
    // over and the search goes on.
    for (const auto& name : contents.names) {
        if (!name.starts_with(company_prefix)) {
            continue;
        }
        const auto version = std::string_view(name).substr(company_prefix.size());
        if (!is_ascii_digits(version)) {
            continue;
        }
        if (contents.name_set.contains(fmt::format("MANAGER.{}", version)) &&
            contents.name_set.contains(fmt::format("TRANMGR.{}", version))) {
            return std::string(version);
        }
    }
    return std::nullopt;
}

// Whether a folder lies more than `max_folder_depth` folders below `folder`. Links are not
// followed; a folder that cannot be read is left to the copy to report.
bool nested_too_deep(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (const std::filesystem::recursive_directory_iterator end; !error && walk != end;
         walk.increment(error)) {
        std::error_code kind;
        // is_directory follows links, so is_symlink is asked first; otherwise a link to a folder
        // would count as a level of nesting.
        if (walk->is_symlink(kind) || !walk->is_directory(kind)) {
            walk.disable_recursion_pending();
            continue;
        }
        // The folders directly inside `folder` are one level deep.
        if (walk.depth() + 1 > static_cast<int>(max_folder_depth)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_ascii_digits(std::string_view text) {
    // The empty check is needed because all_of is true for an empty range; without it the empty
    // suffix of `COMPANY.` would count as a version.
    return !text.empty() &&
           std::ranges::all_of(text, [](char character) { return character >= '0' && character <= '9'; });
}

std::uint32_t data_version_number(std::string_view version) {
    std::uint32_t number = 0;
    // The whole text has to be used up: `900x` stops at the x and gives 0, and so does an empty
    // text.
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), number);
    if (error != std::errc() || end != version.data() + version.size()) {
        return 0;
    }
    return number;
}

std::expected<TallyFolderInspection, std::string> inspect_company_folder(std::string_view path) {
    const auto trimmed = util::trim_unicode_whitespace(path);
    if (trimmed.empty()) {
        return std::unexpected(std::string("source_path is required"));
    }
    const std::filesystem::path folder{std::string(trimmed)};
    struct stat status {};
    // stat follows links, so a link to a folder is accepted as the source.
    if (::stat(folder.c_str(), &status) != 0) {
        return std::unexpected(fmt::format("path does not exist: {}", trimmed));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected(fmt::format("path is not a directory: {}", trimmed));
    }

    TallyFolderInspection inspection;
    if (const auto name = util::last_path_component(trimmed); name && util::is_valid_utf8(*name)) {
        inspection.source_company_number = std::string(*name);
    }
    if (!inspection.source_company_number || !is_ascii_digits(*inspection.source_company_number)) {
        inspection.warnings.emplace_back(name_not_numeric_warning);
    }

    auto entries = list_folder(folder);
    if (!entries) {
        const auto& reason = entries.error().reason;
        return std::unexpected(entries.error().at_open
                                   ? fmt::format("failed to read directory: {}", reason)
                                   : fmt::format("failed to read directory entry: {}", reason));
    }
    if (nested_too_deep(folder)) {
        return std::unexpected(fmt::format("{}: {}", folder_too_deep_message, trimmed));
    }
    const auto contents = classify(*entries);
    inspection.file_count = contents.file_count;
    inspection.byte_size = contents.byte_size;
    inspection.version = core_version(contents);
    inspection.is_tally_folder = inspection.version.has_value() && contents.control_file;

    if (inspection.version && !contents.control_file) {
        inspection.warnings.emplace_back("Core data files found but no .TSF control file.");
    }
    if (!inspection.version && contents.control_file) {
        inspection.warnings.emplace_back(
            "Found .TSF control files but missing Company/Manager/TranMgr core triplet.");
    }
    // Files such as COMPANY.1800 beside LINKMGR.900 give two suffixes here; the version set above
    // stays that of the triplet.
    if (contents.suffixes.size() >= 2) {
        inspection.warnings.push_back(
            fmt::format("Mixed data version suffixes present: {}. Using core triplet version.",
                        fmt::join(contents.suffixes, ", ")));
    }
    // A last resort, added only when no other warning was given; a name that is not numeric
    // already keeps it out.
    if (!inspection.is_tally_folder && inspection.warnings.empty()) {
        inspection.warnings.emplace_back("Does not look like a Tally company data folder.");
    }
    return inspection;
}

}  // namespace zorvane::import_export
