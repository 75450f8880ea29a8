// TallyPrime's Data folder: the numbered company folders in it, whether a file can be
// written there, the highest data version among its companies, the number a new company
// gets, and the check of a folder the user names as the Data folder. Blocking file-system
// work; nothing is kept between calls; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/import_export/company_folder_records.h"

namespace zorvane::import_export {

// Nanoseconds since 1970 in decimal ("0" before it): what keeps the names of probe files
// and temporary folders of calls made at the same time apart.
[[nodiscard]] std::string name_time_stamp();

// Creates and removes an empty file named ".Vorlan-write-probe-" and a time stamp directly
// in `folder`. The file is created only where nothing is (a link there is never followed).
[[nodiscard]] bool probe_dir_writable(const std::filesystem::path& folder);

// Whether an entry of a Data folder is a company folder: a real folder (not a link) whose
// name is ASCII digits that fit 64 bits. Its number, or nothing.
[[nodiscard]] std::optional<std::uint64_t> company_folder_number(std::string_view name,
                                                                bool real_folder);

// The numbers of the company folders, in listing order. Fails with "failed to read data
// dir: {}" or "failed to read data dir entry: {}".
[[nodiscard]] std::expected<std::vector<std::uint64_t>, std::string> list_company_numbers(
    const std::filesystem::path& data_folder);

// The highest data version among the company folders, in decimal without leading zeros;
// nothing when none has core data files. Fails as list_company_numbers does.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> max_data_version(
    const std::filesystem::path& data_folder);

// The number a company folder named `source_name` of data version `version` gets in
// `data_folder`: its own name when that is a free number of the right size, else one more
// than the highest company number (at least 10000, or 100000 from version 1800 on).
[[nodiscard]] std::expected<std::string, std::string> choose_company_number(
    const std::filesystem::path& data_folder, const std::optional<std::string>& source_name,
    std::string_view version);

// Whether `data_dir` (trimmed) can serve as the Data folder. Fails only with "data_dir is
// required" or a failed listing; every other problem is a flag and a warning.
[[nodiscard]] std::expected<DataDirValidation, std::string> check_tally_data_dir(
    std::string_view data_dir);

}  // namespace zorvane::import_export
