// The CSV export commands the page calls: a company's ledgers, and its vouchers in a period.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/import_export/import_export_parts.h"

namespace zorvane::import_export {

// tally_export_ledgers {params: ExportLedgersParams} -> CsvExportResult
[[nodiscard]] command_kit::CommandReply tally_export_ledgers_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

// tally_export_vouchers {params: ExportVouchersParams} -> CsvExportResult
[[nodiscard]] command_kit::CommandReply tally_export_vouchers_command(
    ImportExportParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::import_export
