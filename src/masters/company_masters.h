// A company's masters that vouchers are read against (voucher types, the ledgers' tax
// fields), read from TallyPrime once and kept in `TallyState` until the company's books
// change (every write forgets them with the groups) or 300 s pass. Every reader of voucher
// types or tax ledgers takes them from here. Blocks for one gateway call on a miss; runs on
// the command's thread with its own connection copy.
#pragma once

#include <expected>
#include <string>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/company_masters.h"

namespace zorvane::masters {

using tally::SharedCompanyMasters;

// The masters of the connection's company: from `cache` when it holds them, else read (one
// gateway call, 120 s, operation "company_masters", call "get_company_masters") and stored
// unless the cache was emptied meanwhile. Without a cache, or without a company named in the
// connection (TallyPrime's open company answers then), nothing is kept. A failure is the
// client error's display text.
[[nodiscard]] std::expected<SharedCompanyMasters, std::string> fetch_company_masters(
    tally::TallyState* cache, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
