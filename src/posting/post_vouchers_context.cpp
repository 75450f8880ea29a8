/*
 * Decides whether a payment needs bill allocations and plans them from a cache filled on demand.
 * The ledger index answers whether the party is bill-wise, and only then are its bills looked up
 * or fetched. Planning leaves the cached list as it is; the caller later settles it through the
 * keep or forget function, with the key that travels in the plan.
 */
#include "src/posting/post_vouchers_context.h"

#include <utility>

#include "src/util/text.h"

namespace zorvane::posting {
namespace {

// Bills whose balance rounds to nothing are settled, whatever TallyPrime still lists.
constexpr double settled_balance = 0.005;

}  // namespace

PostVouchersContext new_post_vouchers_context(tally::TallyConnection connection) {
    PostVouchersContext context;
    // Copied before the move, because the moved-from connection must not be read afterwards.
    context.company = connection.company.value_or("");
    context.connection = std::move(connection);
    return context;
}

std::string party_bills_key(std::string_view party_ledger) {
    return util::to_lower_full(util::trim_unicode_whitespace(party_ledger));
}

std::expected<std::optional<PlannedPayment>, std::string> cached_open_bills(
    PostVouchersContext& context, std::string_view party_ledger, double amount,
    tally::GatewayRuntime& runtime) {
    if (!context.ledger_index) {
        auto index = masters::fetch_ledgers_and_groups(context.connection, context.company, runtime);
        if (!index) {
            return std::unexpected(std::move(index.error()));
        }
        // Built while the fetched ledgers are still in place. `ledger_index` is set last, as its
        // presence marks both as loaded.
        context.ledger_positions = tally::NormalizedNameIndex(index->ledgers);
        context.ledger_index = std::move(*index);
    }
    const auto found = context.ledger_positions.position_of(party_ledger);
    if (!found || !context.ledger_index->ledgers[*found].is_bill_wise_on) {
        return std::nullopt;
    }
    std::string key = party_bills_key(party_ledger);
    auto kept = context.open_bills.find(key);
    if (kept == context.open_bills.end()) {
        auto bills = masters::fetch_open_bills(context.connection, context.company, party_ledger,
                                               runtime);
        if (!bills) {
            return std::unexpected(std::move(bills.error()));
        }
        std::vector<OpenBill> open;
        for (auto& bill : *bills) {
            // A balance of 0.004 is dropped and 0.01 is kept.
            if (bill.outstanding > settled_balance) {
                open.push_back(OpenBill{std::move(bill.name), std::move(bill.date), bill.outstanding});
            }
        }
        // An empty list is cached too, so a party without open bills is not fetched again for its
        // next payment.
        kept = context.open_bills.emplace(key, std::move(open)).first;
    }
    return PlannedPayment{std::move(key), plan_payment_allocations(kept->second, amount)};
}

void keep_planned_bills(PostVouchersContext& context, PlannedPayment planned) {
    context.open_bills.insert_or_assign(std::move(planned.party_key),
                                        std::move(planned.plan.remaining));
}

void forget_party_bills(PostVouchersContext& context, std::string_view party_key) {
    context.open_bills.erase(std::string(party_key));
}

}  // namespace zorvane::posting
