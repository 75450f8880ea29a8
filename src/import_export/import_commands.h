// The CSV import commands the page calls: the preview of a file, the dry run and the import.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::import_export {

// preview_csv {path} -> CsvPreview
[[nodiscard]] lib::CommandReply preview_csv_command(lib::AppContext& context,
                                                    const lib::CommandCall& call);

// import_dryrun {params: ImportDryRunParams, company?} -> ImportDryRunResult; the ledgers
// are read from `company` when given and not blank, else from the configured company.
[[nodiscard]] lib::CommandReply import_dryrun_command(lib::AppContext& context,
                                                      const lib::CommandCall& call);

// import_execute {params: ImportExecuteParams, company?} -> ImportExecuteResult, written to
// `company` when given and not blank, else to the configured company.
[[nodiscard]] lib::CommandReply import_execute_command(lib::AppContext& context,
                                                       const lib::CommandCall& call);

}  // namespace zorvane::import_export
