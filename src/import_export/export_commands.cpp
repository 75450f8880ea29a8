#include "src/import_export/export_commands.h"

#include <string>

#include "records/reply_encoders.h"
#include "src/import_export/csv_export.h"
#include "src/util/paths.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::import_export {
namespace {

// Nothing when the command may write at `dest_path` (as given, untrimmed), else its refusal:
// blank, or (from the page) not chosen by the user in this run.
std::optional<std::string> refuse_dest_path(const lib::AppContext& context,
                                            const std::string& dest_path) {
    if (util::trim_unicode_whitespace(dest_path).empty()) {
        return std::string("dest_path is required");
    }
    if (util::path_holds_nul(dest_path)) {
        return std::string(util::path_holds_nul_message);
    }
    if (context.grants != nullptr && !context.grants->is_granted(dest_path)) {
        return std::string(platform::path_not_granted_message);
    }
    return std::nullopt;
}

lib::CommandReply export_reply(std::expected<CsvExportResult, std::string> result) {
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

}  // namespace

lib::CommandReply tally_export_ledgers_command(lib::AppContext& context,
                                               const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<ExportLedgersParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& params = std::get<0>(*arguments);
    const auto snapshot = tally::tally_connection_for_company(context.tally, params.company);
    if (auto refused = refuse_dest_path(context, params.dest_path)) {
        return std::unexpected(std::move(*refused));
    }
    const auto columns = export_columns_or_default(params.columns, default_ledger_columns());
    return export_reply(tally_export_ledgers_blocking(snapshot, columns, params.dest_path));
}

lib::CommandReply tally_export_vouchers_command(lib::AppContext& context,
                                                const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<ExportVouchersParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& params = std::get<0>(*arguments);
    const auto snapshot = tally::tally_connection_for_company(context.tally, params.company);
    const auto from = util::check_yyyymmdd(params.from, "from");
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = util::check_yyyymmdd(params.to, "to");
    if (!to) {
        return std::unexpected(to.error());
    }
    if (auto refused = refuse_dest_path(context, params.dest_path)) {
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
