/*
 * Fetches voucher types and ledger taxes and bundles them with the lookups built from them; the
 * assembly is separate from the fetching, so it can run without a client.
 */
#include "tally_client/client/company_masters.h"

#include <utility>

namespace zorvane::tally_client {

CompanyMasters make_company_masters(std::vector<TallyVoucherType> voucher_types,
                                    const std::vector<TallyLedgerTax>& ledgers) {
    CompanyMasters masters;
    // Built before the move on the next line, which would leave an emptied vector to read from.
    masters.base_types = VoucherBaseTypes(voucher_types);
    masters.voucher_types = std::move(voucher_types);
    masters.tax_heads = LedgerTaxHeads(ledgers);
    return masters;
}

std::expected<CompanyMasters, TallySdkError> get_company_masters(const TallyClient& client) {
    auto types = get_voucher_types(client);
    if (!types) {
        return std::unexpected(std::move(types.error()));
    }
    auto ledgers = get_ledger_taxes(client);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    return make_company_masters(std::move(*types), *ledgers);
}

}  // namespace zorvane::tally_client
