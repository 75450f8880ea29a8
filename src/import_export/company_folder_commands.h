// The company-folder commands the page calls: finding TallyPrime's Data folder, checking
// one, inspecting a company folder and installing it into the Data folder.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/import_export/import_export_parts.h"

namespace zorvane::import_export {

// detect_tally_data_dir {} -> DataDirDetection
[[nodiscard]] command_kit::CommandReply detect_tally_data_dir_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

// validate_tally_data_dir {dataDir} -> DataDirValidation
[[nodiscard]] command_kit::CommandReply validate_tally_data_dir_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

// inspect_tally_folder {sourcePath} -> TallyFolderInspection
[[nodiscard]] command_kit::CommandReply inspect_tally_folder_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

// install_company_folder {sourcePath, dataDir} -> CompanyInstallResult
[[nodiscard]] command_kit::CommandReply install_company_folder_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::import_export
