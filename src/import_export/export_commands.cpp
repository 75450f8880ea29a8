/*
 * Carries out the two export commands: decodes the parameters, takes a connection snapshot for the
 * company, settles where the file may be written, and runs the blocking export on the calling
 * thread. Each step returns its error text at once, so later steps can rely on the earlier ones.
 * The path written to and the path reported can differ, and the reply carries the caller's own.
 */
#include "src/import_export/export_commands.h"

#include <optional>
#include <string>

#include "records/reply_encoders.h"
#include "src/import_export/command_paths.h"
#include "src/import_export/csv_export.h"
#include "src/platform/path_grants.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::import_export {
namespace {

// The exporter fills in the path it wrote to, which for the page comes from the opened folder. It
// is overwritten so that the caller gets back the destination it sent, untrimmed.
command_kit::CommandReply export_reply(std::expected<CsvExportResult, std::string> result,
                                       const std::string& dest_path) {
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    result->path = dest_path;
    return records::encode_reply(*result);
}

// Where the export is written. From the page, the folder the file goes in is opened beneath
// what the user chose and the file written through that descriptor (folders on the way made
// first), so a name swapped for a link meanwhile cannot move the write; from the command
// line, the path as given.
struct ExportTarget {
    // Empty when there are no grants. Otherwise it holds the opened folder that `write_path`
    // relies on, so the ExportTarget must stay alive until the write has finished.
    std::optional<platform::ChosenWritePlace> place;
    std::string write_path;
};

std::expected<ExportTarget, std::string> export_target(ImportExportParts parts,
                                                       const std::string& dest_path) {
    // Runs before the grants are tested for null, so a refusal applies to both kinds of caller.
    if (auto refused = command_path_refusal(parts.grants, dest_path, "dest_path is required")) {
        return std::unexpected(std::move(*refused));
    }
    if (parts.grants == nullptr) {
        return ExportTarget{std::nullopt, dest_path};
    }
    auto place = platform::chosen_write_place(parts.grants, util::trim_unicode_whitespace(dest_path),
                                              true);
    if (!place) {
        return std::unexpected(place.error().message());
    }
    // Read before `place` is moved into the result, since the moved-from object should no longer
    // be asked for its path.
    auto write_path = place->target_path().string();
    return ExportTarget{std::move(*place), std::move(write_path)};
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
    // Kept as a named local so that the opened folder outlives the export call in the return
    // statement.
    const auto target = export_target(parts, params.dest_path);
    if (!target) {
        return std::unexpected(target.error());
    }
    const auto columns = export_columns_or_default(params.columns, default_ledger_columns());
    return export_reply(tally_export_ledgers_blocking(snapshot, columns, target->write_path),
                        params.dest_path);
}

command_kit::CommandReply tally_export_vouchers_command(ImportExportParts parts,
                                                        const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<ExportVouchersParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // Not const, because the voucher types are moved out below; dest_path is left in place for the
    // reply.
    auto& params = std::get<0>(*arguments);
    const auto snapshot = tally::tally_connection_for_company(parts.tally, params.company);
    // Both days are checked before the target is chosen, since choosing it can create folders: a
    // bad date fails without changing the disk.
    const auto from = util::check_yyyymmdd(params.from, "from");
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = util::check_yyyymmdd(params.to, "to");
    if (!to) {
        return std::unexpected(to.error());
    }
    const auto target = export_target(parts, params.dest_path);
    if (!target) {
        return std::unexpected(target.error());
    }
    // Settled before the request is built, because it selects which default column list applies
    // when none is requested.
    const bool per_item = params.per_item.value_or(false);
    VoucherExportRequest request{std::string(*from),
                                 std::string(*to),
                                 std::move(params.voucher_types),
                                 export_columns_or_default(params.columns,
                                                           default_voucher_columns(per_item)),
                                 per_item,
                                 target->write_path};
    return export_reply(tally_export_vouchers_blocking(snapshot, request), params.dest_path);
}

}  // namespace zorvane::import_export
