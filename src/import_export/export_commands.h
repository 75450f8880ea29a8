// The CSV export commands the page calls: a company's ledgers, and its vouchers in a period.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::import_export {

// tally_export_ledgers {params: ExportLedgersParams} -> CsvExportResult
[[nodiscard]] lib::CommandReply tally_export_ledgers_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);

// tally_export_vouchers {params: ExportVouchersParams} -> CsvExportResult
[[nodiscard]] lib::CommandReply tally_export_vouchers_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

}  // namespace zorvane::import_export
