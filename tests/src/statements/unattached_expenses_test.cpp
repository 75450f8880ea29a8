// The expense rows of a period: which vouchers give a row and with what amount, the filters,
// the link keys of a voucher, the split by links, the order, the counts and the cap.
#include "src/statements/unattached_expenses.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "tests/support/ledger_entries.h"

namespace zorvane::statements {
namespace {

using tally_client::TallyAccountingAllocation;
using tally_client::TallyInventoryEntry;
using tally_client::TallyLedgerEntry;
using tally_client::TallyVoucher;

// A negative amount is the debit side here: Rent at -700 becomes a debit row of 700.
constexpr auto entry = [](std::string ledger, double signed_amount) {
    return testing::ledger_entry(std::move(ledger), signed_amount);
};

// The guid becomes the row's voucher_id, which is how the tests tell rows apart. Party and stock
// lines stay empty unless a test fills them.
TallyVoucher voucher(std::string guid, std::string type, std::vector<TallyLedgerEntry> entries,
                     std::string date = "20240410") {
    TallyVoucher made;
    made.guid = std::move(guid);
    made.date = std::move(date);
    made.voucher_type_name = std::move(type);
    made.voucher_number = "N-1";
    made.ledger_entries = std::move(entries);
    return made;
}

// Lookups in this set ignore case: a posting to "RENT" or "office supplies" counts as an expense,
// and the row keeps the posting's own spelling.
const masters::LedgerNameSet expense_ledgers(std::unordered_set<std::string>{"Rent", "Office Supplies"});

// Keeps the order of the rows, so comparing ids checks the order too.
std::vector<std::string> ids_of(const std::vector<TransactionRow>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        ids.push_back(row.voucher_id);
    }
    return ids;
}

TEST(LowercaseNameSet, TrimsFoldsAndDropsBlanks) {
    // " Purchase " loses its spaces, and the two spellings of journal become one entry. Only ASCII
    // letters are lowered: the capital in "Ünïcode" stays.
    EXPECT_EQ(lowercase_name_set({" Purchase ", "JOURNAL", "", " \t", "journal", "Ünïcode"}),
              (std::unordered_set<std::string>{"purchase", "journal", "Ünïcode"}));
    EXPECT_TRUE(lowercase_name_set({}).empty());
}

TEST(UnattachedExpenseRows, WhichVouchersGiveARowAndItsAmount) {
    // Rent is only the party's name here and no entry posts to it, so this voucher gives no row.
    TallyVoucher party_only = voucher("party", "Payment", {entry("Cash", 10), entry("Sundry", -10)});
    party_only.party_ledger_name = "Rent";
    // A purchase of goods: the stock line's allocation is among the postings, as read.
    TallyVoucher allocation_only = voucher("stock", "Purchase", {entry("Supplier", 500), entry("office supplies", -500)});
    // The stock line repeats the 500 already posted to the ledger. The expected amount is 500 and
    // not 1000, so the allocation must not be added on top.
    allocation_only.inventory_entries = {TallyInventoryEntry{}};
    allocation_only.inventory_entries[0].accounting_allocations = {TallyAccountingAllocation{}};
    allocation_only.inventory_entries[0].accounting_allocations[0].ledger_name = "office supplies";
    allocation_only.inventory_entries[0].accounting_allocations[0].amount = 500;
    const std::vector<TallyVoucher> vouchers{
        // Two expense entries: the first one's amount only, as a magnitude.
        voucher("two", "Payment", {entry("Bank", 850), entry("Rent", -700), entry("Office Supplies", -150)}),
        voucher("case", "Payment", {entry("RENT", -250.5), entry("Bank", 250.5)}),
        party_only,
        allocation_only,
        voucher("none", "Receipt", {entry("Cash", -100), entry("Sales", 100)}),
        voucher("lakh", "Payment", {entry("Rent", -150000.07), entry("Bank", 150000.07)}),
    };
    // With both filters absent, a voucher is left out only when no posting hits an expense ledger,
    // as with "none" and "party". The rows keep the order of the vouchers.
    const auto rows = collect_unattached_expense_rows(vouchers, expense_ledgers, std::nullopt, std::nullopt);
    ASSERT_EQ(ids_of(rows), (std::vector<std::string>{"two", "case", "stock", "lakh"}));
    EXPECT_EQ(rows[0].ledger, "Rent");
    // Neither the sum of both expenses (850) nor the second one (150).
    EXPECT_EQ(rows[0].amount, 700.0);
    EXPECT_TRUE(rows[0].is_debit);
    EXPECT_EQ(rows[1].ledger, "RENT");
    EXPECT_EQ(rows[1].amount, 250.5);
    EXPECT_EQ(rows[2].ledger, "office supplies");
    EXPECT_EQ(rows[2].amount, 500.0);
    // Compared exactly, so the amount may not be rounded on its way into the row.
    EXPECT_EQ(rows[3].amount, 150000.07);
}

TEST(UnattachedExpenseRows, AmountAndTypeFilters) {
    const std::vector<TallyVoucher> vouchers{
        voucher("hundred", "Payment", {entry("Rent", -100)}),
        voucher("just-below", "Payment", {entry("Rent", -99.99)}),
        voucher("purchase", "Purchase", {entry("Rent", -5)}),
        voucher("journal", "journal", {entry("Rent", -5)}),
        voucher("spaced", " Purchase", {entry("Rent", -5)}),
    };
    // Keeps "no type filter" (nullopt) apart from "a filter with no names" (an empty list),
    // because the two give opposite results.
    const auto ids = [&](const std::optional<std::vector<std::string>>& types, std::optional<double> min) {
        std::optional<std::unordered_set<std::string>> type_set;
        if (types) {
            type_set = lowercase_name_set(*types);
        }
        return ids_of(collect_unattached_expense_rows(vouchers, expense_ledgers, type_set, min));
    };
    // The minimum is inclusive and is compared with the magnitude: -100 passes as 100, and 99.99
    // does not.
    EXPECT_EQ(ids(std::nullopt, 100.0), (std::vector<std::string>{"hundred"}));
    EXPECT_EQ(ids(std::nullopt, std::nullopt).size(), 5U);
    // The wanted names are trimmed and lowered, but a voucher's own type is only lowered.
    // "journal" therefore matches, while " Purchase" with its leading space does not.
    EXPECT_EQ(ids(std::vector<std::string>{" Purchase ", "JOURNAL"}, std::nullopt),
              (std::vector<std::string>{"purchase", "journal"}));
    // An empty list, or one with only blanks, lets no voucher through; it does not switch the
    // filter off.
    EXPECT_EQ(ids(std::vector<std::string>{}, std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(ids(std::vector<std::string>{" ", ""}, std::nullopt), std::vector<std::string>{});
}

TEST(VoucherLinkKeys, GuidThenDateTypeAndNumber) {
    TransactionRow row;
    row.date = "20240430";
    row.voucher_type = "Purchase";
    row.voucher_number = " PB-17 ";
    row.voucher_id = " guid-1 ";
    // Id and number are trimmed before use, so stray spaces do not break a link.
    EXPECT_EQ(voucher_link_keys(row), (std::vector<std::string>{"guid-1", "20240430|Purchase|PB-17"}));
    row.voucher_number.reset();
    row.voucher_id = "";
    // A missing number leaves its place empty but keeps the last bar, and an empty id gives no
    // key.
    EXPECT_EQ(voucher_link_keys(row), (std::vector<std::string>{"20240430|Purchase|"}));
    // When the id equals the composite key, the key is listed once.
    row.voucher_id = "20240430|Purchase|";
    EXPECT_EQ(voucher_link_keys(row), (std::vector<std::string>{"20240430|Purchase|"}));
}

// The type is fixed and the number defaults to "N", so a row dated 20240402 has the composite key
// "20240402|Payment|N".
TransactionRow row(std::string id, std::string date, double amount, std::string number = "N") {
    TransactionRow made;
    made.voucher_id = std::move(id);
    made.date = std::move(date);
    made.voucher_type = "Payment";
    made.voucher_number = std::move(number);
    made.amount = amount;
    return made;
}

TEST(SplitExpenseRows, ByGuidOrCompositeKeyAndBothSidesCounted) {
    std::vector<TransactionRow> rows{row("a", "20240401", 10), row("b", "20240401", 20, "P-2"),
                                     row("c", "20240402", 30), row("d", "20240403", 40)};
    // "a" is linked by its id and "b" by date, type and number. "elsewhere" belongs to no row and
    // must not raise the attached count.
    const std::unordered_set<std::string> linked{"a", "20240401|Payment|P-2", "elsewhere"};
    const auto unattached = split_expense_rows(rows, linked, false);
    EXPECT_EQ(ids_of(unattached.vouchers), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(unattached.attached_count, 2U);
    EXPECT_EQ(unattached.unattached_count, 2U);
    EXPECT_EQ(unattached.total_in_range, 4U);
    EXPECT_EQ(unattached.total_unattached_amount, 70.0);
    EXPECT_FALSE(unattached.truncated);
    // The flag chooses only which side is listed. Both counts and the unattached total (30 + 40 =
    // 70) are the same as before.
    const auto attached = split_expense_rows(rows, linked, true);
    EXPECT_EQ(ids_of(attached.vouchers), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(attached.attached_count, 2U);
    EXPECT_EQ(attached.unattached_count, 2U);
    EXPECT_EQ(attached.total_unattached_amount, 70.0);

    // With no rows the reply still carries each key, in this order, and the total is written as
    // 0.0. The split leaves the group and ledger fields at their defaults.
    const auto none = split_expense_rows({}, linked, false);
    EXPECT_EQ(records::encode_reply(none),
              R"({"resolvedGroups":[],"ledgerCount":0,"totalInRange":0,"attachedCount":0,)"
              R"("unattachedCount":0,"totalUnattachedAmount":0.0,"truncated":false,"vouchers":[]})");
}

// Links written with a dashed date ("2024-04-01|Payment|N") are the voucher's as much as
// the compact form, and the reverse.
TEST(SplitExpenseRows, ADashedOrCompactDateInALinkFindsTheVoucher) {
    // The ids are empty, so these rows can be found by the composite key alone.
    std::vector<TransactionRow> rows{row("", "20240401", 10), row("", "2024-04-02", 20),
                                     row("", "20240403", 30)};
    // The last link has a one-digit day. It is not read as a date and so matches nothing, which
    // leaves the row of 20240403 unattached.
    const std::unordered_set<std::string> linked{"2024-04-01|Payment|N", "20240402|Payment|N",
                                                 "2024-04-3|Payment|N"};
    const auto unattached = split_expense_rows(rows, linked, false);
    EXPECT_EQ(unattached.attached_count, 2U);
    ASSERT_EQ(unattached.vouchers.size(), 1U);
    EXPECT_EQ(unattached.vouchers[0].date, "20240403");
    struct Case {
        std::string_view key;
        std::optional<std::string> other;
    };
    // A key is converted only if it starts with a full date followed directly by a bar.
    // "20240430|" qualifies, while "2024-04-30" without a bar, a date after a prefix, and
    // "2024043x" do not.
    const Case cases[] = {
        {"2024-04-30|Payment|12", "20240430|Payment|12"},
        {"20240430|Payment|12", "2024-04-30|Payment|12"},
        {"20240430|", "2024-04-30|"},
        {"2024-04-30", std::nullopt},
        {"guid-2024-04-30|x", std::nullopt},
        {"2024-4-30|Payment|", std::nullopt},
        {"2024043x|Payment|", std::nullopt},
    };
    for (const auto& [key, other] : cases) {
        EXPECT_EQ(other_date_form(key), other) << key;
    }
}

TEST(SplitExpenseRows, AtMost500RowsButEveryRowCounted) {
    std::vector<TransactionRow> rows;
    for (int index = 0; index < 501; ++index) {
        // The ids run from v1000 to v1500. Equal length makes text order the same as number order,
        // so the sort leaves v1500 last.
        rows.push_back(row("v" + std::to_string(1000 + index), "20240401", 0.1));
    }
    masters::sort_transaction_rows(rows);
    const auto result = split_expense_rows(rows, {}, false);
    EXPECT_EQ(result.vouchers.size(), 500U);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.unattached_count, 501U);
    // The cut takes the end of the sorted list: v1500 is not listed, but it is in the count and in
    // the total.
    EXPECT_EQ(result.vouchers.back().voucher_id, "v1499");
    // Added up step by step because the comparison is exact: 501 * 0.1 may differ from the
    // repeated sum in its last bits.
    double expected = 0;
    for (int index = 0; index < 501; ++index) {
        expected += 0.1;
    }
    EXPECT_EQ(result.total_unattached_amount, expected);

    // Exactly 500 rows fit, so the flag is set from the 501st row on.
    rows.pop_back();
    EXPECT_FALSE(split_expense_rows(rows, {}, false).truncated);
}

}  // namespace
}  // namespace zorvane::statements
