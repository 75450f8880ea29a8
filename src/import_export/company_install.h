// Installing a company folder into TallyPrime's Data folder: it is copied under a temporary
// name inside the Data folder and renamed to a company number no entry uses. Nothing that
// exists is ever replaced, no link is followed inside the source or out of the Data folder,
// and a failed installation leaves nothing behind but what it could not remove. Blocking
// file-system work; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "src/import_export/company_folder_records.h"

namespace zorvane::import_export {

// Creates `destination` (its parent must exist; nothing may be there yet) and copies the
// folders and regular files of `source` into it. A link, FIFO, socket or device inside the
// source stops the copy with "failed to copy {}: {}"; other failures: "failed to create
// {}: {}", "failed to read {}: {}", "failed to read entry: {}", "failed to copy {} → {}:
// {}", or a folder more than 64 levels down "folder nests folders more than 64 levels
// deep: {}". What was copied before a failure stays for the caller to remove.
[[nodiscard]] std::expected<void, std::string> copy_dir_recursive(
    const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes the temporary copies (".Vorlan-import-*" folders) that installations killed part-way
// left in `data_folder`: those no running installation holds (each holds a lock on its copy
// while it copies). Answers how many were removed. Every installation sweeps first.
std::size_t remove_abandoned_install_copies(const std::filesystem::path& data_folder);

// Called between the copy and the final rename with the target path; tests use it to put
// something at the target in that moment.
using BeforeFinalRename = std::function<void(const std::filesystem::path& target)>;

// Inspects `source_path`, checks `data_dir`, chooses the number and installs the copy.
[[nodiscard]] std::expected<CompanyInstallResult, std::string> install_company_data(
    std::string_view source_path, std::string_view data_dir,
    const BeforeFinalRename& before_final_rename = {});

}  // namespace zorvane::import_export
