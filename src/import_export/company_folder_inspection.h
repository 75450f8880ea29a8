// Whether a folder looks like a TallyPrime company folder: its core data files (COMPANY.v,
// MANAGER.v and TRANMGR.v of one data version v), a control file (*.TSF), the data version,
// the company number its name gives, how many files and bytes it holds at its top level and
// what is odd about it. Reads one listing of the top level only: no file is opened, nothing
// is changed. Any thread, any number at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/import_export/company_folder_records.h"

namespace zorvane::import_export {

inline constexpr std::string_view name_not_numeric_warning =
    "Folder name is not numeric; it will be renumbered when installed.";

// How many folders deep a company folder may nest folders inside itself; a tree deeper
// than this is no company folder, and copying it would take memory and time without end.
inline constexpr std::size_t max_folder_depth = 64;
inline constexpr std::string_view folder_too_deep_message =
    "folder nests folders more than 64 levels deep";

// `path` is trimmed of Unicode white space first. Fails with "source_path is required",
// "path does not exist: {}", "path is not a directory: {}", "failed to read directory: {}",
// "failed to read directory entry: {}" or "folder nests folders more than 64 levels deep:
// {}" (the subfolders are walked for this, without following links).
[[nodiscard]] std::expected<TallyFolderInspection, std::string> inspect_company_folder(
    std::string_view path);

// A data version text as a number: digits that do not fit 32 bits read as 0.
[[nodiscard]] std::uint32_t data_version_number(std::string_view version);

// Whether the text is one or more ASCII digits and nothing else.
[[nodiscard]] bool is_ascii_digits(std::string_view text);

}  // namespace zorvane::import_export
