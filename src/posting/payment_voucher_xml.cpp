/*
 * Builds the payment's import text by appending to one string, with no XML tree in between. The
 * bill lines are rendered first and handed as finished XML to the party entry; the bank entry gets
 * none. The date and the amounts bypass the escaping helper, so the date must arrive as plain
 * digits.
 */
#include "src/posting/payment_voucher_xml.h"

#include "src/tally/collection_envelopes.h"
#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"

namespace zorvane::posting {
namespace {

void append_escaped(std::string& out, std::string_view name, std::string_view text) {
    tally::append_xml_element(out, name, tally::escape_xml_text(text));
}

// Expects `bills` as finished XML and appends it untouched, since escaping it here would turn its
// tags into text. The caller chooses the sign of `amount`.
void append_entry(std::string& out, std::string_view ledger, bool party, double amount,
                  std::string_view bills) {
    out.append("<ALLLEDGERENTRIES.LIST>");
    append_escaped(out, "LEDGERNAME", ledger);
    tally::append_xml_element(out, "ISDEEMEDPOSITIVE", party ? "Yes" : "No");
    tally::append_xml_element(out, "ISPARTYLEDGER", party ? "Yes" : "No");
    tally::append_xml_element(out, "AMOUNT", util::format_two_decimals(amount));
    out.append(bills).append("</ALLLEDGERENTRIES.LIST>");
}

}  // namespace

std::string bill_allocation_lines_xml(const std::vector<PaymentAllocation>& allocations) {
    std::string out;
    for (const PaymentAllocation& allocation : allocations) {
        out.append("<BILLALLOCATIONS.LIST>");
        append_escaped(out, "NAME", allocation.bill_name);
        append_escaped(out, "BILLTYPE", allocation.bill_type);
        // Allocations are planned as positive amounts but must carry the party entry's sign:
        // 1000.00 and 250.00 become -1000.00 and -250.00 under a party amount of -1250.00.
        tally::append_xml_element(out, "AMOUNT", util::format_two_decimals(-allocation.amount));
        out.append("</BILLALLOCATIONS.LIST>");
    }
    return out;
}

std::string payment_voucher_xml(const PaymentVoucher& voucher) {
    std::string out =
        "<VOUCHER VCHTYPE=\"Payment\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">";
    tally::append_xml_element(out, "DATE", voucher.date);
    tally::append_xml_element(out, "EFFECTIVEDATE", voucher.date);
    tally::append_xml_element(out, "VOUCHERTYPENAME", "Payment");
    append_escaped(out, "VOUCHERNUMBER", voucher.voucher_number);
    append_escaped(out, "PARTYLEDGERNAME", voucher.party_ledger);
    append_escaped(out, "NARRATION", voucher.narration);
    // The two entries cancel out: -1250.00 for the party, 1250.00 for the bank.
    append_entry(out, voucher.party_ledger, true, -voucher.amount,
                 bill_allocation_lines_xml(voucher.allocations));
    append_entry(out, voucher.bank_ledger, false, voucher.amount, {});
    out.append("</VOUCHER>");
    return tally::build_import_request(voucher.company, "Vouchers", out);
}

}  // namespace zorvane::posting
