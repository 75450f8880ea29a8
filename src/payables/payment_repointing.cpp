/*
 * Moves an earlier payment's debit onto a new purchase bill by editing a copy of the payment's
 * snapshot and handing that to the restore. Control runs from the read through the refusals to one
 * of two ways of rebuilding the bill allocations, and then to the single write. Debits are
 * negative throughout and credits positive, so amounts are made positive for comparing and negated
 * again when stored. The debit's own amount never changes; only its ledger, party flag and
 * allocations do, which keeps the voucher balanced.
 */
#include "src/payables/payment_repointing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/posting/payment_allocations.h"
#include "src/posting/voucher_restore.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

constexpr std::string_view on_account = posting::on_account_bill_type;

bool is_on_account(const posting::SnapshotBill& bill) {
    return util::ascii_iequals(bill.bill_type, on_account);
}

// The bill settled, then what is left of the debit on account.
void append_settling_bills(std::vector<posting::SnapshotBill>& bills, std::string_view bill_name,
                           double applied, double available) {
    // With 1000 available and 600 applied, this adds -600 against the bill and -400 on account, so
    // the new allocations add up to the debit they replace.
    bills.push_back(
        {std::string(bill_name), std::string(posting::against_reference_bill_type), -applied});
    const double remainder = posting::round_to_cents(available - applied);
    // The remainder is already rounded to cents, so this keeps one of 0.01 and leaves out a zero
    // allocation.
    if (remainder > settled_below) {
        bills.push_back({std::string(on_account), std::string(on_account), -remainder});
    }
}

// For refusals before the restore is called, when nothing can have changed. Later failures must
// pass on the restore's own flag instead.
RepointOutcome refused(std::string message) {
    return RepointOutcome{std::unexpected(std::move(message)), false};
}

}  // namespace

// The result points into `bills`, so it is valid only while the caller's vector lives and is not
// modified.
const LedgerBill* find_open_bill(const std::vector<LedgerBill>& bills, std::string_view name) {
    const std::string_view wanted = util::trim_unicode_whitespace(name);
    const auto found = std::ranges::find_if(
        bills, [&](const LedgerBill& bill) { return util::ascii_iequals(bill.name, wanted); });
    return found == bills.end() ? nullptr : &*found;
}

std::expected<std::string, std::string> check_settle_bill(const std::vector<LedgerBill>& open_bills,
                                                          std::string_view supplier,
                                                          std::string_view settle_bill) {
    const std::string_view wanted = util::trim_unicode_whitespace(settle_bill);
    const LedgerBill* bill = find_open_bill(open_bills, wanted);
    if (bill == nullptr) {
        return std::unexpected(std::string(supplier) + " has no open bill named " +
                               std::string(wanted) +
                               ". Settled bills drop out of Tally's list; check the supplier's "
                               "bills again.");
    }
    // `outstanding` carries no direction; `paid_ahead` tells which side it is on, so both are
    // needed. A bill paid ahead by 500.00 passes, one by 0.004 counts as settled.
    if (bill->paid_ahead && bill->outstanding > settled_below) {
        return bill->name;
    }
    return std::unexpected(std::string(supplier) + "'s bill " + bill->name +
                           " is not paid ahead (" + util::format_two_decimals(bill->outstanding) +
                           " Cr is owed on it), so this purchase cannot settle it.");
}

// Gives positions instead of copies, so the caller can find the same entry in its editable copy of
// the snapshot. Zero amounts are not debits.
std::vector<std::size_t> collect_payment_allocations(
    const std::vector<posting::SnapshotEntry>& entries) {
    std::vector<std::size_t> debits;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        if (entries[position].amount < 0.0) {
            debits.push_back(position);
        }
    }
    return debits;
}

// On-account allocations are left out because `append_settling_bills` writes what remains of them
// afresh; keeping them would count that money twice.
std::vector<posting::SnapshotBill> collect_payment_records(
    const std::vector<posting::SnapshotBill>& bills) {
    std::vector<posting::SnapshotBill> kept;
    for (const posting::SnapshotBill& bill : bills) {
        if (!is_on_account(bill)) {
            kept.push_back(bill);
        }
    }
    return kept;
}

RepointOutcome repoint_payment_to_bill(const tally::TallyConnection& connection,
                                       std::string_view company, std::string_view supplier,
                                       std::string_view bill_name, double bill_amount,
                                       std::string_view payment_master_id,
                                       tally::GatewayRuntime& runtime) {
    // Two layers to unwrap: the outer one holds a failed read, the inner one is empty when the
    // read worked but found no such payment.
    auto read = posting::fetch_voucher_read(connection, company, payment_master_id, runtime);
    if (!read) {
        return refused(std::move(read.error()));
    }
    if (!*read) {
        return refused("Payment " + std::string(payment_master_id) +
                       " is not in the loaded Tally period");
    }
    const posting::VoucherSnapshot& payment = (*read)->snapshot;
    const std::string label = payment.voucher_type + " " +
                              payment.voucher_number.value_or(std::string(payment_master_id));
    // The snapshot handed back for a restore carries ledger lines only.
    if ((*read)->has_stock_lines) {
        return refused(std::string(posting::stock_lines_refusal));
    }
    // An amount read as 0 would count on neither side and be written back as 0.00.
    if ((*read)->has_unreadable_amounts) {
        return refused(label +
                       " has an amount that cannot be read exactly; only simple two-line payments "
                       "can be re-pointed. Edit it in Tally.");
    }
    const std::vector<std::size_t> debits = collect_payment_allocations(payment.entries);
    const auto credits = std::ranges::count_if(
        payment.entries, [](const posting::SnapshotEntry& entry) { return entry.amount > 0.0; });
    if (debits.size() != 1 || credits != 1) {
        return refused(label + " has " + std::to_string(debits.size()) + " debit and " +
                       std::to_string(credits) +
                       " credit lines; only simple two-line payments can be re-pointed. Edit it "
                       "in Tally.");
    }

    // The edits go to a copy because `payment` must stay as read: it supplies the AlterID guard
    // and is returned in the settlement as the state before the change.
    posting::VoucherSnapshot changed = payment;
    posting::SnapshotEntry& debit = changed.entries[debits.front()];
    std::vector<posting::SnapshotBill> bills;
    double applied = 0.0;
    std::optional<std::string> moved_from;
    // The supplier's own debit gives up only its on-account part. For a debit of 1000 with 300
    // against bill A and 700 on account, a new bill of 500 leaves A at 300, puts 500 on the new
    // bill and 200 on account.
    if (util::ascii_iequals(debit.ledger, supplier)) {
        double available = 0.0;
        for (const posting::SnapshotBill& bill : debit.bills) {
            available += is_on_account(bill) ? std::fabs(bill.amount) : 0.0;
        }
        applied = posting::round_to_cents(std::min(available, bill_amount));
        // Catches a debit with nothing on account, where `available` is 0, before anything is
        // written.
        if (applied < 0.01) {
            return refused(payment.voucher_type + " " + std::string(payment_master_id) +
                           " has nothing on account to apply");
        }
        bills = collect_payment_records(debit.bills);
        append_settling_bills(bills, bill_name, applied, available);
    } else {
        // On another ledger the whole debit is available, and its old allocations are dropped
        // because `bills` starts empty here. A debit of 1000 and a bill of 600 give 600 against
        // the bill and 400 on account.
        const double paid = std::fabs(debit.amount);
        applied = posting::round_to_cents(std::min(paid, bill_amount));
        append_settling_bills(bills, bill_name, applied, paid);
        // Must be taken before the ledger is overwritten below; it stays empty when the debit was
        // already the supplier's.
        moved_from = debit.ledger;
    }
    debit.ledger = std::string(supplier);
    debit.is_party = true;
    debit.bills = std::move(bills);
    changed.party_ledger = std::string(supplier);

    posting::RestoreOutcome restored = posting::restore_voucher_from_snapshot(
        connection, company, changed, payment.alter_id, runtime);
    // The alteration may have reached TallyPrime even though it failed, so the flag goes back with
    // the error.
    if (!restored.result) {
        return RepointOutcome{std::unexpected(std::move(restored.result.error())),
                              restored.books_may_have_changed};
    }
    // Pairs the payment as it was before the change with the AlterID the restore returned, not the
    // one it was read with.
    PaymentSettlement settlement{
        payment.master_id,        payment.guid, payment.date,          payment.voucher_type,
        payment.voucher_number,   applied,      std::move(moved_from), payment,
        restored.result->alter_id};
    return RepointOutcome{std::move(settlement), restored.books_may_have_changed};
}

}  // namespace zorvane::payables
