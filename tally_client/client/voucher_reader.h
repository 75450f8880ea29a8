// Reading TallyPrime's vouchers export ("AllVouchers") into TallyVoucher records, in one
// forward pass over the answer without a document tree. Never fails: a fault in the XML
// writes one line to standard error and ends the reading with the vouchers finished before
// it. The VOUCHER count of the counters block (DESC/CMPINFO) that TallyPrime writes before
// the data is not a voucher. A voucher is optional when either of its flags ISOPTIONAL and
// VCHSTATUSISOPTIONAL says Yes. Pure function of its input; any thread.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

// The fault line goes to standard error.
[[nodiscard]] std::vector<TallyVoucher> parse_vouchers(std::string_view answer);

// The same, with the fault line written to the given stream, or nowhere when it is null.
[[nodiscard]] std::vector<TallyVoucher> parse_vouchers(std::string_view answer,
                                                       std::FILE* fault_line_to);

}  // namespace zorvane::tally_client
