/*
 * Asks TallyPrime for the vouchers touching a party's ledger and reduces the answer to the
 * payments of one bill. The request narrows by ledger only; the bill itself is matched here,
 * allocation by allocation. The fetch list and the reader therefore belong together: a field the
 * reader looks up has to be named in the list.
 */
#include "src/payables/bill_vouchers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "src/posting/payment_allocations.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

constexpr std::string_view bill_vouchers_fetch =
    "Date, VoucherTypeName, MasterID, AllLedgerEntries.LedgerName, "
    "AllLedgerEntries.BillAllocations.Name, AllLedgerEntries.BillAllocations.BillType, "
    "AllLedgerEntries.BillAllocations.Amount";

std::string first_text(std::string_view element, std::string_view tag) {
    return tally::xml_first_tag_text(element, tag).value_or("");
}

}  // namespace

std::vector<BillPayment> read_bill_vouchers(std::string_view answer, std::string_view bill_name) {
    const std::string_view bill = util::trim_unicode_whitespace(bill_name);
    std::vector<BillPayment> payments;
    for (const std::string_view voucher : tally::xml_tag_bodies(answer, "VOUCHER")) {
        double settled = 0.0;
        // Allocations are taken from the whole voucher and not entry by entry, and their signs are
        // dropped before adding: amounts of -600 and 400 against the bill give one payment of
        // 1000, not -200.
        for (const std::string_view allocation :
             tally::xml_plain_elements(voucher, "BILLALLOCATIONS.LIST")) {
            const std::string name = first_text(allocation, "NAME");
            const std::string type = first_text(allocation, "BILLTYPE");
            if (!util::ascii_iequals(util::trim_unicode_whitespace(name), bill) ||
                !util::ascii_iequals(type, posting::against_reference_bill_type)) {
                continue;
            }
            const std::string amount = first_text(allocation, "AMOUNT");
            settled += std::fabs(util::parse_decimal_text(amount).value_or(0.0));
        }
        // The negated test skips vouchers without a matching allocation or with zero amounts only,
        // and would skip a NaN sum too, which `settled <= 0.0` would let through.
        if (!(settled > 0.0)) {
            continue;
        }
        std::optional<std::string> master_id = tally::xml_first_tag_text(voucher, "MASTERID");
        payments.push_back(BillPayment{first_text(voucher, "DATE"),
                                       first_text(voucher, "VOUCHERTYPENAME"), std::move(master_id),
                                       posting::round_to_cents(settled)});
    }
    // Dates are compared as text, so a voucher without a DATE has an empty text and comes first.
    std::ranges::stable_sort(payments, {}, &BillPayment::date);
    return payments;
}

std::expected<std::vector<BillPayment>, std::string> fetch_bill_vouchers(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view party_ledger, std::string_view bill_name, tally::GatewayRuntime& runtime) {
    const auto answer = tally::run_export_request(
        connection,
        tally::build_ledger_vouchers_request(company, "PayableBillVouchers", bill_vouchers_fetch,
                                             party_ledger),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return read_bill_vouchers(*answer, bill_name);
}

}  // namespace zorvane::payables
