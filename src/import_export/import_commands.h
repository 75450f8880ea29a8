// The CSV import commands the page calls: the preview of a file, the dry run and the import.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/import_export/import_export_parts.h"

namespace zorvane::import_export {

// preview_csv {path} -> CsvPreview
[[nodiscard]] command_kit::CommandReply preview_csv_command(ImportExportParts parts,
                                                            const command_kit::CommandCall& call);

// import_dryrun {params: ImportDryRunParams} -> ImportDryRunResult
[[nodiscard]] command_kit::CommandReply import_dryrun_command(ImportExportParts parts,
                                                              const command_kit::CommandCall& call);

// import_execute {params: ImportExecuteParams} -> ImportExecuteResult
[[nodiscard]] command_kit::CommandReply import_execute_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::import_export
