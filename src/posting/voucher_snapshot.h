// Reading one TallyPrime voucher into a `VoucherSnapshot`: the request by MasterID and the
// readers of one VOUCHER element, its ledger entries and their bill allocations, and of the
// dated list items of a voucher type's numbering.
//
// Texts are read whole: every named entity and numeric reference is decoded, so a narration
// "A&#13;&#10;B" or a name with a double quote is written back unchanged, and a reference to
// a character XML forbids ("&#4;") becomes that character, which the escaper writes back as
// "&#4;". Amounts are read as plain decimal numbers; one TallyPrime writes otherwise (a
// foreign-currency or grouped amount) reads as 0 and is remembered as unreadable, in memory
// only, so nothing is written back from it.
//
// Pure readers; `fetch_voucher_snapshot` blocks for one gateway call. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/voucher_snapshot_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::posting {

using records::SnapshotBill;
using records::SnapshotEntry;
using records::VoucherSnapshot;

// A snapshot as read, with what the JSON form does not carry.
struct ReadVoucher {
    VoucherSnapshot snapshot;
    // Some entry or bill carried an AMOUNT that is not a plain decimal number.
    bool has_unreadable_amounts = false;
    // The voucher has stock lines, which a snapshot does not carry: written back from the
    // snapshot, the voucher would lose them.
    bool has_stock_lines = false;
};

// Why a voucher with stock lines is not rewritten from its ledger lines (a ledger
// replacement, a restore, a snapshot taken for one).
inline constexpr std::string_view stock_lines_refusal =
    "This voucher has inventory lines; change ledgers in TallyPrime.";

// A dated item of a voucher type's numbering list (a prefix or suffix in force from a date).
struct SeriesAffix {
    std::string date;
    std::string text;

    friend bool operator==(const SeriesAffix&, const SeriesAffix&) = default;
};

// The MasterID, trimmed, as an unsigned 64-bit decimal number: one optional "+", then digits,
// no overflow. The failure is "Invalid MasterID: {}" with the text as given.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_master_id(std::string_view master_id);

[[nodiscard]] std::optional<SnapshotBill> extract_bill_allocation(std::string_view bill);
[[nodiscard]] std::vector<SnapshotBill> collect_bill_records(const std::vector<std::string_view>& bills);
[[nodiscard]] std::optional<SnapshotEntry> extract_ledger_entry(std::string_view entry);
[[nodiscard]] std::vector<SnapshotEntry> collect_ledger_entry_records(
    const std::vector<std::string_view>& entries);

// One VOUCHER element, from "<VOUCHER" to "</VOUCHER>"; nothing without a MASTERID.
[[nodiscard]] std::optional<ReadVoucher> read_voucher_element(std::string_view element);
[[nodiscard]] std::optional<VoucherSnapshot> parse_voucher_element(std::string_view element);

// The item's DATE (a real calendar date, YYYYMMDD) and the text of `name_tag`; nothing
// without a valid date.
[[nodiscard]] std::optional<SeriesAffix> extract_date_item(std::string_view element,
                                                           std::string_view name_tag);
[[nodiscard]] std::vector<SeriesAffix> collect_xml_date_items(
    const std::vector<std::string_view>& elements, std::string_view name_tag);

// The text of the first VOUCHER element (from "<VOUCHER" through "</VOUCHER>") in the export
// of collection `collection_id` over the voucher with MasterID `master_id`, fetching
// `fetch_list`, with `static_variables` after the company. None when TallyPrime answered no
// voucher; the failure is the export runner's text.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> fetch_voucher_element(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view collection_id, std::string_view fetch_list, std::uint64_t master_id,
    std::string_view static_variables, tally::GatewayRuntime& runtime);

// The "PayableSnapshot" export of the voucher with that MasterID (`company` blank: the request
// names none), its stock item names fetched so that stock lines are seen. None when TallyPrime answered no voucher with a MasterID; the failure is
// "Invalid MasterID: {}" (nothing sent) or the export runner's text.
[[nodiscard]] std::expected<std::optional<ReadVoucher>, std::string> fetch_voucher_read(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());
[[nodiscard]] std::expected<std::optional<VoucherSnapshot>, std::string> fetch_voucher_snapshot(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
