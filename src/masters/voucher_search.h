// Finding vouchers of one company by any mix of ledger, period, reference or voucher number,
// voucher types, amount and narration text, with the searched ledger's open bills beside
// them. TallyPrime does the coarse selection through one inline "FindVouchers" collection
// (the ledger touched, the period, the reference when there is no ledger); the finer filters
// run here on the answer. A search must be bounded on TallyPrime's side: by a ledger or by
// both ends of a period, since a search by reference alone walks every voucher of the
// company and can stop TallyPrime.
//
// The answer is read as text in one forward pass: each VOUCHER element in turn, its own tags
// looked for only in its head (the text before its first ledger or stock list), its postings
// (each once) and
// their bill allocations inside it. Optional vouchers (ISOPTIONAL or VCHSTATUSISOPTIONAL
// Yes) are read and scanned but never found or counted as matched. Nothing is cached. The search runs on the command's
// thread with its own connection copy and makes at most three exports (120 s, "export"): the
// vouchers, the company's voucher types when the search names types (a type also finds the
// company's own types whose base type it is), and the ledger's open bills.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/voucher_search_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::BillAllocation;
using records::FindVouchersInput;
using records::FindVouchersResult;
using records::FoundVoucher;
using records::FoundVoucherLine;

// TallyPrime's period form, 01-Apr-2024, with English month names whatever the locale.
[[nodiscard]] std::string format_tally_date(std::chrono::year_month_day day);

// A single period bound: the trimmed text must be eight ASCII digits (no calendar check) and
// comes back as DD-MM-YYYY; else "Date must be YYYYMMDD: " and the text.
[[nodiscard]] std::expected<std::string, std::string> parse_find_date(std::string_view text);

// The text of the first element named exactly `tag` (the name followed by ">" or a blank),
// trimmed, with "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" replaced in that order. None
// when missing, unclosed or blank. The search's own rules, kept apart from the other tag
// readers.
[[nodiscard]] std::optional<std::string> find_xml_tag_text(std::string_view text,
                                                           std::string_view tag);

// Numeric character references decoded, then trimmed.
[[nodiscard]] std::string trimmed_xml_text(std::string_view text);

// The number in the first AMOUNT element; 0 when there is none or it is not a plain finite
// number (a foreign-currency amount text counts as 0).
[[nodiscard]] double read_amount_tag(std::string_view text);

// One BILLALLOCATIONS.LIST element; nothing without a NAME.
[[nodiscard]] std::optional<BillAllocation> read_bill_allocation(std::string_view element);

// One posting element of a voucher (see tally::xml_voucher_postings); nothing without a
// LEDGERNAME.
[[nodiscard]] std::optional<FoundVoucherLine> read_ledger_entry_bills(std::string_view entry);

// One VOUCHER element; never fails: what is missing comes out empty, absent or false.
[[nodiscard]] FoundVoucher read_voucher_summary(std::string_view element);

// The voucher types trimmed and in full Unicode lower case, blank ones dropped.
[[nodiscard]] std::vector<std::string> lowercase_voucher_types(
    const std::optional<std::vector<std::string>>& voucher_types);

// The whole search: checks, the FindVouchers export, the local filters, the order (newest
// first), the limit and the ledger's open bills. A search by type classes the vouchers by the
// company's voucher types, taken from `masters_cache` (read and kept there when missing;
// read afresh without one). The failure is one message text.
[[nodiscard]] std::expected<FindVouchersResult, std::string> find_vouchers_request(
    const tally::TallyConnection& connection, const FindVouchersInput& input,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime(),
    tally::TallyState* masters_cache = nullptr);

}  // namespace zorvane::masters
