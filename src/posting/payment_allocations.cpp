/*
 * Decides which open bills a payment settles and words that decision for messages.
 * plan_payment_allocations asks pick_bills for bills matching the amount, and otherwise falls back
 * to part payment of the first bill or to an on-account entry. The order of the bills matters,
 * because sums and part payments start from the front of the list. The text functions read only
 * the finished allocations.
 */
#include "src/posting/payment_allocations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/util/numbers.h"

namespace zorvane::posting {
namespace {

// How far a bill may be from the payment and still be the one it pays.
constexpr double single_bill_tolerance = 1.00;
// Differences are computed in binary floating point: 500.40 - 500.00 must not miss 0.40 by a
// rounding error when it is compared with a tolerance.
constexpr double comparison_slack = 1e-9;

bool within(double left, double right, double tolerance) {
    return std::fabs(left - right) <= tolerance + comparison_slack;
}

// The indexes of the bills the payment settles in full; empty when none is picked.
std::vector<std::size_t> pick_bills(const std::vector<OpenBill>& bills, double amount) {
    // A single bill is tried before any sum, and the first one within tolerance wins even if a
    // later one is closer.
    for (std::size_t index = 0; index < bills.size(); ++index) {
        if (within(bills[index].outstanding, amount, single_bill_tolerance)) {
            return {index};
        }
    }
    // A sum needs at least two bills, and a first bill already more than 1.00 above the payment
    // rules it out.
    if (bills.size() < 2 || bills.front().outstanding > amount + single_bill_tolerance) {
        return {};
    }
    double sum = bills.front().outstanding;
    for (std::size_t count = 2; count <= bills.size(); ++count) {
        sum += bills[count - 1].outstanding;
        // Each bill in the sum adds 1.00 of tolerance. For bills of 300 and 200.80 and a payment
        // of 500, the sum 500.80 is within 2.00, so both are picked.
        const auto tolerance = static_cast<double>(count);
        if (within(sum, amount, tolerance)) {
            std::vector<std::size_t> picked(count);
            for (std::size_t index = 0; index < count; ++index) {
                picked[index] = index;
            }
            return picked;
        }
        if (sum > amount + tolerance) {
            break;
        }
    }
    return {};
}

}  // namespace

// Halves round away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
double round_to_cents(double value) {
    return std::round(value * 100.0) / 100.0;
}

BillPlan plan_payment_allocations(const std::vector<OpenBill>& bills, double amount) {
    const std::vector<std::size_t> picked = pick_bills(bills, amount);
    if (picked.empty()) {
        // Part payment goes to the first bill only: 500 against a bill of 800 leaves it open with
        // 300.
        if (!bills.empty() && bills.front().outstanding - single_bill_tolerance > amount) {
            BillPlan plan{{PaymentAllocation{bills.front().name,
                                             std::string(against_reference_bill_type),
                                             round_to_cents(amount)}},
                          bills};
            plan.remaining.front().outstanding =
                round_to_cents(bills.front().outstanding - amount);
            return plan;
        }
        // Reached with no bills, or when the payment fits none: 500 against bills of 300 and 150
        // goes wholly on account and leaves both open.
        return BillPlan{{PaymentAllocation{std::string(on_account_bill_type),
                                           std::string(on_account_bill_type),
                                           round_to_cents(amount)}},
                        bills};
    }
    BillPlan plan;
    double remainder = round_to_cents(amount);
    for (std::size_t position = 0; position < picked.size(); ++position) {
        const OpenBill& bill = bills[picked[position]];
        const bool last = position + 1 == picked.size();
        // The last bill takes what is left, so the allocations add up to the rounded payment. With
        // bills of 300 and 200.80 and a payment of 500, they get 300 and 200.
        const double settled = last ? remainder : round_to_cents(bill.outstanding);
        remainder = round_to_cents(remainder - settled);
        plan.allocations.push_back(
            PaymentAllocation{bill.name, std::string(against_reference_bill_type), settled});
    }
    // Picked bills drop out entirely, even when the last was settled slightly under its
    // outstanding amount; the others keep their order.
    for (std::size_t index = 0; index < bills.size(); ++index) {
        if (std::find(picked.begin(), picked.end(), index) == picked.end()) {
            plan.remaining.push_back(bills[index]);
        }
    }
    return plan;
}

std::vector<std::string> collect_agst_ref_bills(const std::vector<PaymentAllocation>& allocations) {
    std::vector<std::string> texts;
    for (const PaymentAllocation& allocation : allocations) {
        if (allocation.bill_type == against_reference_bill_type) {
            texts.push_back(allocation.bill_name + " (" +
                            util::format_two_decimals(allocation.amount) + ")");
        }
    }
    return texts;
}

std::string format_against_bills(const std::vector<PaymentAllocation>& allocations) {
    const std::vector<std::string> bills = collect_agst_ref_bills(allocations);
    // Also the result for an empty list of allocations.
    if (bills.empty()) {
        return "on account";
    }
    std::string text = "against ";
    for (std::size_t index = 0; index < bills.size(); ++index) {
        text.append(index == 0 ? "" : ", ").append(bills[index]);
    }
    return text;
}

}  // namespace zorvane::posting
