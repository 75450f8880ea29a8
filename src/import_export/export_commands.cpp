#include "src/import_export/export_commands.h"

#include <string>

#include "records/reply_encoders.h"
#include "src/import_export/command_paths.h"
#include "src/import_export/csv_export.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::import_export {
namespace {

command_kit::CommandReply export_reply(std::expected<CsvExportResult, std::string> result) {
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

}  // namespace

command_kit::CommandReply tally_export_ledgers_command(ImportExportParts parts,
                                                       const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<ExportLedgersParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& params = std::get<0>(*arguments);
    const auto snapshot = tally::tally_connection_for_company(parts.tally, params.company);
    if (auto refused =
            command_path_refusal(parts.grants, params.dest_path, "dest_path is required")) {
        return std::unexpected(std::move(*refused));
    }
    const auto columns = export_columns_or_default(params.columns, default_ledger_columns());
    return export_reply(tally_export_ledgers_blocking(snapshot, columns, params.dest_path));
}

command_kit::CommandReply tally_export_vouchers_command(ImportExportParts parts,
                                                        const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<ExportVouchersParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& params = std::get<0>(*arguments);
    const auto snapshot = tally::tally_connection_for_company(parts.tally, params.company);
    const auto from = util::check_yyyymmdd(params.from, "from");
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = util::check_yyyymmdd(params.to, "to");
    if (!to) {
        return std::unexpected(to.error());
    }
    if (auto refused =
            command_path_refusal(parts.grants, params.dest_path, "dest_path is required")) {
        return std::unexpected(std::move(*refused));
    }
    const bool per_item = params.per_item.value_or(false);
    VoucherExportRequest request{std::string(*from),
                                 std::string(*to),
                                 std::move(params.voucher_types),
                                 export_columns_or_default(params.columns,
                                                           default_voucher_columns(per_item)),
                                 per_item,
                                 params.dest_path};
    return export_reply(tally_export_vouchers_blocking(snapshot, request));
}

}  // namespace zorvane::import_export
