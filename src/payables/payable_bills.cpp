/*
 * Answers three questions about supplier bills by sending requests and reducing the answers to
 * records. The two list queries are split into a blocking function that fetches and a reader that
 * works on the answer text alone, without a connection. Open payables need the ledgers and groups
 * first, since a bill names only its parent ledger and `SupplierLedgers` decides from that lookup
 * which parents count. Both readers drop amounts that do not exceed `settled_below` and round the
 * rest to cents.
 */
#include "src/payables/payable_bills.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "src/payables/bill_vouchers.h"
#include "src/payables/payment_repointing.h"
#include "src/payables/voucher_readback.h"
#include "src/posting/payment_allocations.h"
#include "src/posting/voucher_snapshot.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/normalized_name_index.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// Parent is what ties a bill to its supplier: without it `read_open_payables` would skip every
// bill.
constexpr std::string_view open_bills_fetch = "Name, Parent, BillDate, ClosingBalance";

// The entry's ledger and amount pick out the debit, and the allocation fields separate its
// on-account part from the rest. Without the allocations each debit would look unallocated and
// count in full.
constexpr std::string_view on_account_fetch =
    "Date, VoucherTypeName, VoucherNumber, MasterID, AlterID, GUID, Narration, PartyLedgerName, "
    "AllLedgerEntries.LedgerName, AllLedgerEntries.Amount, AllLedgerEntries.IsDeemedPositive, "
    "AllLedgerEntries.IsPartyLedger, AllLedgerEntries.BillAllocations.Name, "
    "AllLedgerEntries.BillAllocations.BillType, AllLedgerEntries.BillAllocations.Amount";

// Which ledgers of the lookup are suppliers whose bills count, each decided once.
class SupplierLedgers {
  public:
    // Holds a reference to the lookup, which must outlive this object. `verdicts_` gets one empty
    // slot per ledger, so a position from the index fits both vectors.
    explicit SupplierLedgers(const masters::MasterLookup& lookup)
        : lookup_(lookup), index_(lookup.ledgers), verdicts_(lookup.ledgers.size()) {}

    // The position of the supplier ledger a bill's PARENT names; none when the ledger is
    // unknown, not bill-wise or not under Sundry Creditors.
    std::optional<std::size_t> supplier_of(const std::string& parent) {
        const auto known = by_parent_.find(parent);
        if (known != by_parent_.end()) {
            return known->second;
        }
        std::optional<std::size_t> position = index_.position_of(parent);
        if (position && !is_supplier(*position)) {
            position.reset();
        }
        // A refusal is stored as well, so many bills under a ledger that is no supplier cost one
        // name search, not one each.
        by_parent_.emplace(parent, position);
        return position;
    }

  private:
    bool is_supplier(std::size_t position) {
        auto& verdict = verdicts_[position];
        // An empty slot means undecided, which is not the same as a stored false. PARENT texts
        // that differ but lead to the same ledger share this verdict, and a ledger that is not
        // bill-wise is refused without looking at its groups.
        if (!verdict) {
            const masters::LedgerInfo& ledger = lookup_.ledgers[position];
            verdict = ledger.is_bill_wise_on &&
                      tally::is_within_group(lookup_.group_parents, ledger.parent, "Sundry Creditors");
        }
        return *verdict;
    }

    const masters::MasterLookup& lookup_;
    tally::NormalizedNameIndex index_;
    std::vector<std::optional<bool>> verdicts_;
    // PARENT texts as the answer writes them; suppliers have a few bills each.
    std::unordered_map<std::string, std::optional<std::size_t>> by_parent_;
};

}  // namespace

std::expected<BillStatus, std::string> tally_bill_status_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view supplier_ledger, std::string_view bill_ref, std::string_view master_id,
    tally::GatewayRuntime& runtime) {
    const auto voucher = fetch_voucher_by_master_id(connection, company, master_id, std::nullopt, runtime);
    if (!voucher) {
        return std::unexpected(voucher.error());
    }
    const std::string_view supplier = util::trim_unicode_whitespace(supplier_ledger);
    const auto bills = masters::fetch_open_bills(connection, company, supplier, runtime);
    if (!bills) {
        return std::unexpected(bills.error());
    }
    auto payments = fetch_bill_vouchers(connection, company, supplier, bill_ref, runtime);
    if (!payments) {
        return std::unexpected(std::move(payments.error()));
    }
    const masters::LedgerBill* bill = find_open_bill(*bills, bill_ref);
    // A voucher that was not found is no failure: bills and payments are read all the same, and
    // the first field reports its absence.
    return BillStatus{voucher->has_value(), bill != nullptr, bill != nullptr ? bill->outstanding : 0.0,
                      std::move(*payments)};
}

std::vector<SupplierOpenBills> read_open_payables(std::string_view answer,
                                                  const masters::MasterLookup& lookup) {
    SupplierLedgers ledgers(lookup);
    // Suppliers in the order their first bill came, by ledger position.
    std::vector<SupplierOpenBills> suppliers;
    // Maps a ledger position to an index in `suppliers`. An index stays valid when the vector
    // grows, where a pointer or reference would not.
    std::unordered_map<std::size_t, std::size_t> supplier_at;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "BILL")) {
        const auto parent = tally::xml_first_tag_text(element, "PARENT");
        if (!parent) {
            continue;
        }
        const auto ledger = ledgers.supplier_of(*parent);
        if (!ledger) {
            continue;
        }
        auto bill = masters::read_bill_element(element);
        // The sign is ignored: a closing balance of -1250.50 is listed as 1250.50.
        if (!bill || !bill->closing || std::fabs(*bill->closing) <= settled_below) {
            continue;
        }
        // The size offered is the slot that the `push_back` below fills. For a ledger seen before
        // it is ignored, and `at` leads to the existing supplier.
        const auto [at, added] = supplier_at.try_emplace(*ledger, suppliers.size());
        if (added) {
            suppliers.push_back(SupplierOpenBills{lookup.ledgers[*ledger].name, {}});
        }
        suppliers[at->second].bills.push_back(OpenBill{
            std::move(bill->name), std::move(bill->date), posting::round_to_cents(std::fabs(*bill->closing))});
    }
    for (SupplierOpenBills& supplier : suppliers) {
        std::ranges::stable_sort(supplier.bills, [](const OpenBill& left, const OpenBill& right) {
            return std::tie(left.date, left.name) < std::tie(right.date, right.name);
        });
    }
    // Each name is lowered once here rather than in every comparison. "beta" and "Alpha" give the
    // keys (beta, 0) and (alpha, 1); sorted, they move supplier 1 out first, then supplier 0. Each
    // index occurs once, so no supplier is moved twice.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(suppliers.size());
    for (std::size_t at = 0; at < suppliers.size(); ++at) {
        keys.emplace_back(util::to_lower_full(suppliers[at].supplier), at);
    }
    std::ranges::stable_sort(keys, {}, &std::pair<std::string, std::size_t>::first);
    std::vector<SupplierOpenBills> sorted;
    sorted.reserve(suppliers.size());
    for (const auto& [key, at] : keys) {
        sorted.push_back(std::move(suppliers[at]));
    }
    return sorted;
}

std::expected<std::vector<SupplierOpenBills>, std::string> tally_open_payables_blocking(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    const auto lookup = masters::fetch_ledgers_and_groups(connection, company, runtime);
    if (!lookup) {
        return std::unexpected(lookup.error());
    }
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "OpenPayableBills", "Bills", open_bills_fetch,
                                        std::nullopt),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return read_open_payables(*answer, *lookup);
}

std::vector<OnAccountVoucher> read_on_account_vouchers(std::string_view answer,
                                                       std::string_view supplier) {
    std::vector<OnAccountVoucher> vouchers;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "VOUCHER")) {
        auto voucher = posting::parse_voucher_element(element);
        if (!voucher || voucher->entries.empty()) {
            continue;
        }
        // Debits are negative in these entries, so a credit to the same supplier is passed over.
        const auto debit = std::ranges::find_if(voucher->entries, [&](const posting::SnapshotEntry& entry) {
            return entry.amount < 0.0 && util::ascii_iequals(entry.ledger, supplier);
        });
        if (debit == voucher->entries.end()) {
            continue;
        }
        double on_account = 0.0;
        // An entry of -1000.00 without allocations counts as 1000.00; with -300.00 "On Account"
        // and -700.00 of another type it counts as 300.00.
        if (debit->bills.empty()) {
            on_account = std::fabs(debit->amount);
        }
        for (const posting::SnapshotBill& bill : debit->bills) {
            if (util::ascii_iequals(bill.bill_type, posting::on_account_bill_type)) {
                on_account += std::fabs(bill.amount);
            }
        }
        // Written as a negated comparison, so that a NaN sum is skipped too.
        if (!(on_account > settled_below)) {
            continue;
        }
        vouchers.push_back(OnAccountVoucher{std::move(voucher->master_id), std::move(voucher->guid),
                                            std::move(voucher->date), std::move(voucher->voucher_type),
                                            std::move(voucher->voucher_number),
                                            std::move(voucher->narration),
                                            posting::round_to_cents(on_account)});
    }
    // Vouchers of the same date keep the order of the answer.
    std::ranges::stable_sort(vouchers, {}, &OnAccountVoucher::date);
    return vouchers;
}

std::expected<std::vector<OnAccountVoucher>, std::string> tally_supplier_on_account_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view supplier,
    tally::GatewayRuntime& runtime) {
    const auto answer = tally::run_export_request(
        connection,
        tally::build_ledger_vouchers_request(company, "SupplierOnAccount", on_account_fetch, supplier),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // The request also brings vouchers that only credit the supplier; the reader drops them.
    return read_on_account_vouchers(*answer, supplier);
}

}  // namespace zorvane::payables
