// The two ledger settings that shape a purchase voucher beyond its amounts: a TDS ledger's
// nature of payment and rate, and the rounding method and limit of duty ledgers, each read
// with one filtered export; and `parse_percent_value`, the reader of a rate written in a
// ledger's name ("TDS on Contracts 2%").
//
// The fetches act on the connection they are handed, keep nothing, and go through the export
// runner (120 s). A failed export ends the fetch with its text; a ledger without the
// settings is no error.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

struct TdsLedgerInfo {
    // The nature of payment as TallyPrime names it, trimmed, never empty.
    std::string nature;
    // Above zero.
    double rate = 0.0;

    friend bool operator==(const TdsLedgerInfo&, const TdsLedgerInfo&) = default;
};

struct RoundingLedger {
    // As TallyPrime writes it, trimmed, never empty; may hold the reference "&#4;", which is
    // written back unchanged.
    std::string method;
    // 0 when TallyPrime gives none or one that is not a number.
    double limit = 0.0;

    friend bool operator==(const RoundingLedger&, const RoundingLedger&) = default;
};

// Keyed by the ledger name's comparison form (`tally::normalize_tally_name`); built for one
// recording and owned by it.
using RoundingLedgerMap = std::unordered_map<std::string, RoundingLedger>;

// The "PayableTdsLedger" collection filtered on `$Name = "..."` (the name's double quotes
// removed). Nothing when the ledger is unknown, has no nature of payment, or has no rate
// above zero either in RATEOFTAXCALCULATION or written in its name.
[[nodiscard]] std::expected<std::optional<TdsLedgerInfo>, std::string> fetch_tds_ledger(
    const tally::TallyConnection& connection, std::string_view company, std::string_view tds_ledger,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The "PayableRounding" collection filtered on one `$Name STARTING WITH "..."` term per name,
// in one request; no request and an empty map when no name is left after trimming. Every
// ledger answered with a rounding method is kept, also those that merely begin with a name.
[[nodiscard]] std::expected<RoundingLedgerMap, std::string> fetch_rounding_ledgers(
    const tally::TallyConnection& connection, std::string_view company,
    const std::vector<std::string>& ledger_names,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The names trimmed, blank ones dropped, in order.
[[nodiscard]] std::vector<std::string> collect_payable_strings(
    const std::vector<std::string>& names);

// One `$Name STARTING WITH "..."` term per name: the name in its comparison form (lower
// case) with its double quotes removed.
[[nodiscard]] std::vector<std::string> build_name_prefix_filters(
    const std::vector<std::string>& names);

// The map with the ledger of one LEDGER element added: skipped without a NAME attribute or a
// rounding method; a later ledger of the same key replaces an earlier one.
[[nodiscard]] RoundingLedgerMap next_rounding_row(RoundingLedgerMap rows, std::string_view element);

// The number just before the first "%" (ASCII digits and points), when it reads as a decimal
// above zero: "TDS 2.5% on Rent" gives 2.5; "10 %", "0%" and no "%" give nothing.
[[nodiscard]] std::optional<double> parse_percent_value(std::string_view text);

}  // namespace zorvane::payables
