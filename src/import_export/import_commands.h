// The CSV import commands the page calls: the preview of a file, the dry run and the import.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/import_export/import_export_parts.h"

namespace zorvane::import_export {

// preview_csv {path} -> CsvPreview
[[nodiscard]] command_kit::CommandReply preview_csv_command(ImportExportParts parts,
                                                            const command_kit::CommandCall& call);

// import_dryrun {params: ImportDryRunParams, company?} -> ImportDryRunResult; the ledgers
// are read from `company` when given and not blank, else from the configured company.
[[nodiscard]] command_kit::CommandReply import_dryrun_command(ImportExportParts parts,
                                                              const command_kit::CommandCall& call);

// import_execute {params: ImportExecuteParams, company?} -> ImportExecuteResult, written to
// `company` when given and not blank, else to the configured company.
[[nodiscard]] command_kit::CommandReply import_execute_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::import_export
