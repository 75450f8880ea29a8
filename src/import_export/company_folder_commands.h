// The company-folder commands the page calls: finding TallyPrime's Data folder, checking
// one, inspecting a company folder and installing it into the Data folder.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::import_export {

// detect_tally_data_dir {} -> DataDirDetection
[[nodiscard]] lib::CommandReply detect_tally_data_dir_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

// validate_tally_data_dir {dataDir} -> DataDirValidation
[[nodiscard]] lib::CommandReply validate_tally_data_dir_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);

// inspect_tally_folder {sourcePath} -> TallyFolderInspection
[[nodiscard]] lib::CommandReply inspect_tally_folder_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);

// install_company_folder {sourcePath, dataDir} -> CompanyInstallResult
[[nodiscard]] lib::CommandReply install_company_folder_command(lib::AppContext& context,
                                                               const lib::CommandCall& call);

}  // namespace zorvane::import_export
