#include "src/tally/bill_allocations_xml.h"

#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"

namespace zorvane::tally {

void render_bill_allocations_xml(const std::vector<records::SnapshotBill>& bills, std::string& out) {
    for (const records::SnapshotBill& bill : bills) {
        out.append("<BILLALLOCATIONS.LIST><NAME>").append(escape_xml_text(bill.name));
        out.append("</NAME><BILLTYPE>").append(escape_xml_text(bill.bill_type));
        out.append("</BILLTYPE><AMOUNT>").append(util::format_two_decimals(bill.amount));
        out.append("</AMOUNT></BILLALLOCATIONS.LIST>");
    }
}

}  // namespace zorvane::tally
