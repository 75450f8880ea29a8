// The bill-allocation elements of a voucher written back to TallyPrime from a snapshot. Pure;
// any thread.
#pragma once

#include <string>
#include <vector>

#include "records/voucher_snapshot_records.h"

namespace zorvane::tally {

// Appends, per bill in order and with nothing between them,
// "<BILLALLOCATIONS.LIST><NAME>{name}</NAME><BILLTYPE>{type}</BILLTYPE><AMOUNT>{amount}</AMOUNT></BILLALLOCATIONS.LIST>",
// the texts escaped as element text and the amount with exactly two decimals (-12.50).
void render_bill_allocations_xml(const std::vector<records::SnapshotBill>& bills, std::string& out);

}  // namespace zorvane::tally
