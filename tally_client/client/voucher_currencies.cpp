/*
 * Gives the foreign-currency details of vouchers their display names by matching each currency
 * text against the company's list. One private walk decides which details count, and both the
 * resolver and the check made before the list is fetched use it, so the two cannot disagree. A
 * list added to that walk is picked up by both.
 */
#include "tally_client/client/voucher_currencies.h"

#include "src/util/text.h"

namespace zorvane::tally_client {
namespace {

// Calls `visit` with every detail that currency resolution looks at, in its order.
template <typename Vouchers, typename Visit>
void for_each_resolved_detail(Vouchers& vouchers, Visit visit) {
    // Vouchers is deduced as const or non-const, so the same walk serves the resolver, which
    // writes, and the check, which only reads.
    for (auto& voucher : vouchers) {
        visit(voucher.amount_detail);
        for (auto& entry : voucher.ledger_entries) {
            visit(entry.amount_detail);
        }
        for (auto& entry : voucher.inventory_entries) {
            visit(entry.amount_detail);
            for (auto& allocation : entry.accounting_allocations) {
                visit(allocation.amount_detail);
            }
            for (auto& allocation : entry.batch_allocations) {
                visit(allocation.amount_detail);
            }
        }
    }
}

}  // namespace

std::optional<std::string> resolve_currency_name(std::string_view text,
                                                 const std::vector<TallyCurrency>& currencies) {
    for (const auto& currency : currencies) {
        if (!currency_matches(currency, text)) {
            continue;
        }
        const std::string& candidate = currency.mailing_name      ? *currency.mailing_name
                                       : currency.expanded_symbol ? *currency.expanded_symbol
                                                                  : currency.name;
        // The first matching currency settles the answer; later matches are not tried. If the
        // currency matching "USD" has the mailing name "usd", the result is nothing.
        if (candidate.empty() || util::ascii_iequals(candidate, text)) {
            return std::nullopt;
        }
        return candidate;
    }
    return std::nullopt;
}

void resolve_voucher_currencies(std::vector<TallyVoucher>& vouchers,
                                const std::vector<TallyCurrency>& currencies) {
    for_each_resolved_detail(vouchers, [&](std::optional<TallyForexDetail>& detail) {
        if (detail) {
            detail->foreign_currency_name =
                resolve_currency_name(detail->foreign_currency, currencies);
            detail->base_currency_name = resolve_currency_name(detail->base_currency, currencies);
        }
    });
}

bool needs_currency_resolution(const std::vector<TallyVoucher>& vouchers) {
    bool found = false;
    for_each_resolved_detail(vouchers, [&](const std::optional<TallyForexDetail>& detail) {
        // The walk has no early exit, so the finding is carried along to its end.
        found = found || detail.has_value();
    });
    return found;
}

}  // namespace zorvane::tally_client
