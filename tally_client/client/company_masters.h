// The masters a company's vouchers are read against: its voucher types (a voucher's kind is
// its type's base type) and its ledgers' tax fields (a tax ledger is one whose master says
// so). Read together, two collection exports, and kept by the program once per company
// until the company's books change. Immutable once built; any thread may read it.
#pragma once

#include <expected>
#include <vector>

#include "tally_client/client/ledger_tax_heads.h"
#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_sdk_error.h"
#include "tally_client/client/voucher_types.h"

namespace zorvane::tally_client {

struct CompanyMasters {
    std::vector<TallyVoucherType> voucher_types;
    VoucherBaseTypes base_types;
    LedgerTaxHeads tax_heads;
};

// Builds the lookups from what was read.
[[nodiscard]] CompanyMasters make_company_masters(std::vector<TallyVoucherType> voucher_types,
                                                  const std::vector<TallyLedgerTax>& ledgers);

// The voucher types, then the ledgers' tax fields, of the company the client addresses;
// the first failure is the error.
[[nodiscard]] std::expected<CompanyMasters, TallySdkError> get_company_masters(
    const TallyClient& client);

}  // namespace zorvane::tally_client
