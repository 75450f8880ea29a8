// How a payment to a bill-wise party settles the party's open bills: the plan of which bills
// one payment pays, and the texts that name them. Pure functions over plain values; any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorvane::posting {

inline constexpr std::string_view against_reference_bill_type = "Agst Ref";
inline constexpr std::string_view on_account_bill_type = "On Account";

// One bill the party still owes or is owed, as far as this call knows it.
struct OpenBill {
    std::string name;
    // YYYYMMDD as TallyPrime wrote it.
    std::string date;
    // The absolute closing balance; above 0.005 for a bill that is kept.
    double outstanding = 0.0;

    friend bool operator==(const OpenBill&, const OpenBill&) = default;
};

// One planned bill allocation of a payment.
struct PaymentAllocation {
    // The bill's name, or "On Account".
    std::string bill_name;
    // "Agst Ref" or "On Account".
    std::string bill_type;
    // Positive, rounded to two decimals (half away from zero).
    double amount = 0.0;

    friend bool operator==(const PaymentAllocation&, const PaymentAllocation&) = default;
};

// A payment's allocations, and the party's open bills as they stand once TallyPrime has
// taken the payment.
struct BillPlan {
    std::vector<PaymentAllocation> allocations;
    std::vector<OpenBill> remaining;

    friend bool operator==(const BillPlan&, const BillPlan&) = default;
};

// Half away from zero, to two decimals.
[[nodiscard]] double round_to_cents(double value);

// Plans `amount` against `bills` (the party's list in TallyPrime's order), trying in turn:
// the first bill within 1.00 of the amount; the oldest bills together, the first j of them
// within j of it; a part payment of the first bill when that bill exceeds the amount by more
// than 1.00; otherwise the whole amount on account. Picked bills get their outstanding amount,
// the last one what remains, so the allocations add up to the amount rounded to two decimals.
[[nodiscard]] BillPlan plan_payment_allocations(const std::vector<OpenBill>& bills, double amount);

// For each "Agst Ref" allocation in order: "{name} ({amount with two decimals})".
[[nodiscard]] std::vector<std::string> collect_agst_ref_bills(
    const std::vector<PaymentAllocation>& allocations);

// "against INV-7 (1000.00), INV-9 (250.00)", or "on account" when no bill is settled.
[[nodiscard]] std::string format_against_bills(const std::vector<PaymentAllocation>& allocations);

}  // namespace zorvane::posting
