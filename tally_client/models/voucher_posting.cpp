/*
 * Adds up a voucher's debit and credit sides to decide whether it may be posted, and lays the same
 * voucher out as keyed values. The two steps are independent: voucher_to_map repeats none of the
 * checks, so a caller runs validate_voucher_for_posting first and builds the map only on success.
 * voucher_to_map calls voucher_line_to_map once per ledger entry and keeps the entries in their
 * order.
 */
#include "tally_client/models/voucher_posting.h"

#include <cmath>

#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/models/master_detail_maps.h"

namespace zorvane::tally_client {
namespace {

// The largest difference between the debit and credit totals that still counts as balanced.
constexpr double kBalanceTolerance = 0.01;

constexpr std::string_view kAccountingView = "Accounting Voucher View";

std::string yes_no(bool flag) {
    return flag ? "Yes" : "No";
}

}  // namespace

std::expected<void, TallySdkError> validate_voucher_for_posting(const TallyVoucher& voucher) {
    if (util::trim_unicode_whitespace(voucher.voucher_type_name).empty()) {
        return std::unexpected(TallySdkError::validation("Voucher type is required"));
    }
    // A voucher without entries would otherwise pass, since totals of 0 and 0 balance.
    if (voucher.ledger_entries.size() < 2) {
        return std::unexpected(TallySdkError::validation("Voucher must have at least 2 entries"));
    }
    double debits = 0.0;
    double credits = 0.0;
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        if (!std::isfinite(entry.amount)) {
            return std::unexpected(
                TallySdkError::validation("Voucher amounts must be finite numbers"));
        }
        (entry.is_deemed_positive ? debits : credits) += entry.amount;
    }
    // Finite amounts can still add up to infinity, for example two debits of 1e308. If both sides
    // overflowed, their difference would be NaN, which is never greater than the tolerance and
    // would pass as balanced, so this check has to come first.
    if (!std::isfinite(debits) || !std::isfinite(credits)) {
        return std::unexpected(TallySdkError::validation("Voucher amounts must be finite numbers"));
    }
    if (std::fabs(debits - credits) > kBalanceTolerance) {
        return std::unexpected(TallySdkError::validation(
            "Voucher not balanced. Debits: " + format_plain_decimal(debits) +
            ", Credits: " + format_plain_decimal(credits)));
    }
    return {};
}

MasterMap voucher_line_to_map(const TallyLedgerEntry& entry) {
    // The side alone decides the sign. The amount's own sign is dropped first, so a debit of 250.5
    // or -250.5 becomes "-250.50" and a credit of either becomes "250.50".
    std::string amount = util::format_two_decimals(std::fabs(entry.amount));
    if (entry.is_deemed_positive) {
        amount.insert(0, 1, '-');
    }
    MasterMap line = MasterMap::object();
    line["LEDGERNAME"] = entry.ledger_name;
    line["ISDEEMEDPOSITIVE"] = yes_no(entry.is_deemed_positive);
    line["ISPARTYLEDGER"] = yes_no(entry.is_party_ledger);
    line["AMOUNT"] = std::move(amount);
    return line;
}

MasterMap voucher_to_map(const TallyVoucher& voucher) {
    MasterMap map = MasterMap::object();
    map["VOUCHERTYPENAME"] = voucher.voucher_type_name;
    map["OBJVIEW"] = std::string(kAccountingView);
    map["PERSISTEDVIEW"] = std::string(kAccountingView);
    map["ISINVOICE"] = yes_no(voucher.is_invoice);
    map["DATE"] = voucher.date;
    map["EFFECTIVEDATE"] = voucher.effective_date.value_or(voucher.date);
    put_text_if_set(map, "NARRATION", voucher.narration);
    put_text_if_set(map, "VOUCHERNUMBER", voucher.voucher_number);
    put_text_if_set(map, "REFERENCE", voucher.reference);
    put_text_if_set(map, "PARTYLEDGERNAME", voucher.party_ledger_name);
    MasterMap entries = MasterMap::array();
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        entries.push_back(voucher_line_to_map(entry));
    }
    map["ALLLEDGERENTRIES.LIST"] = std::move(entries);
    return map;
}

}  // namespace zorvane::tally_client
