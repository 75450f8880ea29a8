#include "src/tally/bill_allocations_xml.h"

#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"

namespace zorvane::tally {

void render_bill_allocations_xml(const std::vector<records::SnapshotBill>& bills, std::string& out) {
    for (const records::SnapshotBill& bill : bills) {
        out.append("<BILLALLOCATIONS.LIST>");
        // An allocation without a name (On Account) is written as TallyPrime writes it.
        if (!bill.name.empty()) {
            out.append("<NAME>").append(escape_xml_text(bill.name)).append("</NAME>");
        }
        out.append("<BILLTYPE>").append(escape_xml_text(bill.bill_type));
        out.append("</BILLTYPE><AMOUNT>").append(util::format_amount_two_decimals(bill.amount));
        out.append("</AMOUNT></BILLALLOCATIONS.LIST>");
    }
}

}  // namespace zorvane::tally
