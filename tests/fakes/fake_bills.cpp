/*
 * Works out what each ledger still has open by keeping one running total per bill name.
 * fake_open_bills starts a fresh list of totals for each ledger, adds the opening bills and then
 * the matching voucher allocations through total_of, and writes out the totals that are not zero.
 * Amount texts become numbers through fake_amount_value, and one that holds no number counts as 0.
 */
#include "tests/fakes/fake_bills.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

struct BillTotal {
    std::string name;
    std::string date;
    double closing = 0.0;
};

std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string written(text);
    return written == "-0.00" ? "0.00" : written;
}

// The date is used only when the name is new, so the first call for a bill sets it. The reference
// holds until another bill is added, since a growing vector may move its items; callers use it at
// once.
BillTotal& total_of(std::vector<BillTotal>& totals, std::string_view name, std::string_view date) {
    for (BillTotal& total : totals) {
        if (same_ascii_folded(total.name, name)) {
            return total;
        }
    }
    return totals.emplace_back(BillTotal{std::string(name), std::string(date), 0.0});
}

}  // namespace

std::optional<double> fake_amount_value(std::string_view text) {
    if (const std::size_t equals = text.rfind('='); equals != std::string_view::npos) {
        text = text.substr(equals + 1);
    }
    std::string number;
    for (const char c : text) {
        // Other characters are skipped, so "1,234.50" reads as 1234.5. A minus counts only before
        // the first digit or point.
        if ((c >= '0' && c <= '9') || c == '.' || (c == '-' && number.empty())) {
            number.push_back(c);
        }
    }
    if (number.empty() || number == "-") {
        return std::nullopt;
    }
    return std::strtod(number.c_str(), nullptr);
}

std::vector<FakeOpenBill> fake_open_bills(const FakeCompany& company) {
    std::vector<FakeOpenBill> open;
    for (const FakeMaster& ledger : company.ledgers) {
        std::vector<BillTotal> totals;
        for (const FakeBill& bill : ledger.bills) {
            total_of(totals, bill.name, bill.date).closing += fake_amount_value(bill.closing).value_or(0.0);
        }
        for (const FakeVoucher& voucher : company.vouchers) {
            for (const FakeVoucherEntry& entry : voucher.entries) {
                if (!same_ascii_folded(trim_ascii(entry.ledger_name), ledger.name)) {
                    continue;
                }
                for (const FakeBillAllocation& bill : entry.bills) {
                    if (same_ascii_folded(trim_ascii(bill.bill_type), "On Account")) {
                        continue;
                    }
                    total_of(totals, trim_ascii(bill.name), voucher.date).closing +=
                        fake_amount_value(bill.amount).value_or(0.0);
                }
            }
        }
        for (const BillTotal& total : totals) {
            // Sums of doubles can leave a tiny remainder, so a total under half a cent counts as
            // settled.
            if (std::fabs(total.closing) >= 0.005) {
                open.push_back(FakeOpenBill{total.name, ledger.name, total.date,
                                            two_decimals(total.closing)});
            }
        }
    }
    return open;
}

}  // namespace zorvane::fakes
