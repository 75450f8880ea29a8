/*
 * Checks how vouchers are turned into transaction rows, using vouchers built in memory with no
 * server involved. One voucher gives at most one row, seen from a single ledger: the asked one,
 * the first entry found in a group's set, or, for a period, the voucher's party or else its first
 * entry. That ledger's entries are netted by sign, the row keeps the magnitude and the side, and
 * the other ledgers become its contra ledgers. Rows are then sorted and summarised, with counts
 * and totals taken before the list is cut.
 */
#include "src/masters/transaction_rows.h"

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "tests/support/ledger_entries.h"

namespace zorvane::masters {
namespace {

using tally_client::TallyAccountingAllocation;
using tally_client::TallyInventoryEntry;
using tally_client::TallyLedgerEntry;

using testing::ledger_entry;
// signed_amount follows the voucher's convention: below zero is a debit, above zero a credit.
constexpr auto entry = [](std::string ledger, double signed_amount) {
    return ledger_entry(std::move(ledger), signed_amount);
};

TallyInventoryEntry stock(std::vector<TallyAccountingAllocation> allocations) {
    TallyInventoryEntry made;
    made.stock_item_name = "Widget";
    made.accounting_allocations = std::move(allocations);
    return made;
}

// The type is fixed to "Payment" and the party ledger is left unset; a test that depends on either
// sets it afterwards.
TallyVoucher voucher(std::string guid, std::string date, std::vector<TallyLedgerEntry> entries,
                     std::vector<TallyInventoryEntry> inventory = {}) {
    TallyVoucher made;
    made.guid = std::move(guid);
    made.date = std::move(date);
    made.voucher_type_name = "Payment";
    made.ledger_entries = std::move(entries);
    made.inventory_entries = std::move(inventory);
    return made;
}

TEST(TransactionRows, APaymentSeenFromEachSide) {
    TallyVoucher payment = voucher("g-1", "20240430", {entry("Bank", 5000), entry("Supplier", -5000)});
    payment.voucher_number = "P-1";
    payment.remote_id = "r-1";
    payment.vch_key = "k-1";
    payment.master_id = 26;
    payment.narration = "April";

    const auto bank = build_transaction_row(payment, "bank");
    ASSERT_TRUE(bank.has_value());
    // The fields are given by position, so a change to the member order of TransactionRow must be
    // carried over here. The amount is the magnitude, and the ledger is spelled as asked, "bank",
    // not as in the voucher.
    EXPECT_EQ(*bank, (TransactionRow{"20240430", "Payment", "P-1", "g-1", "r-1", "k-1", 26, 5000.0,
                                     false, "April", std::nullopt, {"Supplier"}, "bank"}));
    const auto supplier = build_transaction_row(payment, "Supplier");
    ASSERT_TRUE(supplier.has_value());
    EXPECT_TRUE(supplier->is_debit);
    EXPECT_EQ(supplier->contra_ledgers, std::vector<std::string>{"Bank"});
    EXPECT_EQ(records::encode_reply(*bank),
              R"({"date":"20240430","voucherType":"Payment","voucherNumber":"P-1",)"
              R"("voucherId":"g-1","remoteId":"r-1","vchKey":"k-1","masterId":26,)"
              R"("amount":5000.0,"isDebit":false,"narration":"April","partyLedgerName":null,)"
              R"("contraLedgers":["Supplier"],"ledger":"bank"})");
}

TEST(TransactionRows, WhichEntryARowComesFrom) {
    // Two entries for the asked ledger: netted, a debit of 100 and a credit of 200 are a credit
    // of 100.
    const TallyVoucher twice = voucher("g", "20240401", {entry("Cash", -100), entry("Rent", 300),
                                                          entry("cash", 200), entry("Rent", -400)});
    const auto cash = build_transaction_row(twice, "CASH");
    ASSERT_TRUE(cash.has_value());
    EXPECT_EQ(cash->amount, 100.0);
    EXPECT_FALSE(cash->is_debit);
    // Rent nets the other way: 300 - 400 = -100, a debit of 100. The first entry alone would have
    // given a credit of 300.
    const auto rent = build_transaction_row(twice, "Rent");
    ASSERT_TRUE(rent.has_value());
    EXPECT_EQ(rent->amount, 100.0);
    EXPECT_TRUE(rent->is_debit);
    // Contra ledgers are listed once per entry, without removing duplicates; the single-entry form
    // takes the first of them.
    EXPECT_EQ(cash->contra_ledgers, (std::vector<std::string>{"Rent", "Rent"}));
    EXPECT_EQ(ledger_entry_row(*cash).contra_ledger, "Rent");

    // Only the asked ledger: no contra ledgers, a null contra ledger; lines that cancel out
    // net to nothing.
    const auto alone = build_transaction_row(voucher("g", "", {entry("Cash", 5), entry("Cash", -5)}),
                                             "Cash");
    ASSERT_TRUE(alone.has_value());
    EXPECT_TRUE(alone->contra_ledgers.empty());
    // A net of zero is reported as a debit.
    EXPECT_EQ(records::encode_reply(ledger_entry_row(*alone)),
              R"({"date":"","amount":0.0,"isDebit":true,"contraLedger":null,"voucherNumber":null})");

    // Named only as the party ledger: mentioned, but no row.
    TallyVoucher party_only = voucher("g", "20240401", {entry("Sales", 10)});
    party_only.party_ledger_name = "CASH";
    // Containing the name is a wider test than having a row: a true answer here does not promise
    // that build_transaction_row finds an entry.
    EXPECT_TRUE(contains_name_ignore_case(party_only, "Cash"));
    EXPECT_FALSE(build_transaction_row(party_only, "Cash").has_value());
    EXPECT_TRUE(collect_ledger_transactions({party_only}, "Cash").empty());

    // An invoice's stock lines post through their allocations, which the reader gives among
    // the postings once: every posting of the ledger netted (500 credited, 90 debited), and the
    // allocations kept with the goods add nothing more.
    const TallyVoucher sale = voucher(
        "g", "20240401", {entry("Globex", -410), entry("Sales", 500), entry("Sales", -90)},
        {stock({{"Sales", 500.0, std::nullopt, false}}), stock({{"Sales", -90.0, std::nullopt, true}})});
    const auto sales = build_transaction_row(sale, "sales");
    ASSERT_TRUE(sales.has_value());
    // 500 - 90 = 410 as a credit. Adding the stock lines as well would double it to 820.
    EXPECT_EQ(sales->amount, 410.0);
    EXPECT_FALSE(sales->is_debit);
    // With no ledger entries, an allocation by itself yields no row, so it counts only once the
    // reader has put it among the postings.
    const auto allocations_only = build_transaction_row(
        voucher("g", "20240401", {}, {stock({{"Sales", -90.0, std::nullopt, true}})}), "Sales");
    EXPECT_FALSE(allocations_only.has_value());

    // Optional and cancelled vouchers give no row, nor a group or period row.
    for (const bool optional : {true, false}) {
        TallyVoucher aside = voucher("g", "20240401", {entry("Cash", -100), entry("Rent", 100)});
        (optional ? aside.is_optional : aside.is_cancelled) = true;
        EXPECT_FALSE(build_transaction_row(aside, "Cash").has_value());
        EXPECT_TRUE(collect_group_transaction_rows({aside}, {"Cash"}).empty());
        EXPECT_TRUE(collect_period_transaction_rows({aside}).empty());
    }
    // The second Sales entry is left out, since entries of the row's own ledger are not its contra
    // ledgers.
    EXPECT_EQ(sales->contra_ledgers, std::vector<std::string>{"Globex"});
}

TEST(TransactionRows, ContainsNameComparesAsciiCaseOnly) {
    TallyVoucher touched = voucher("g", "20240401", {entry("Cash", 1), entry("Äpfel", -1)},
                                   {stock({{"Äpfel", -1.0, std::nullopt, true}})});
    touched.party_ledger_name = "Globex";
    struct Case {
        std::string name;
        bool touches;
    };
    // "Äpfel" matches byte for byte, but "äpfel" differs in a letter outside ASCII, where case is
    // not folded. Names are not trimmed, so "Cash " with its trailing blank fails, and an empty
    // name matches nothing.
    const Case cases[] = {{"cash", true}, {"CASH", true},  {"Cash ", false}, {"GLOBEX", true},
                          {"Äpfel", true}, {"äpfel", false}, {"Sales", false}, {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(contains_name_ignore_case(touched, c.name), c.touches) << c.name;
    }
    EXPECT_FALSE(contains_name_ignore_case(voucher("g", "", {}), ""));
}

TEST(TransactionRows, GroupAndPeriodRowsPickTheirLedger) {
    std::unordered_set<std::string> set;
    extend_cloned_strings(set, {"Rent", "Power", "Rent"});
    EXPECT_EQ(set.size(), 2U);

    const std::vector<TallyVoucher> vouchers{
        // Two ledgers of the set: the earlier entry's, as the voucher spells it.
        voucher("a", "20240402", {entry("Bank", 900), entry("POWER", -400), entry("rent", -500)}),
        // Party ledger only: no row.
        [] {
            TallyVoucher v = voucher("b", "20240403", {entry("Bank", 1)});
            v.party_ledger_name = "Rent";
            return v;
        }(),
        // A stock journal: its only posting that of an allocation.
        voucher("c", "20240404", {entry("Rent", -70)}, {stock({}), stock({{"Rent", -70.0, std::nullopt, true}})}),
        // Nothing at all.
        voucher("d", "20240405", {}),
    };
    const auto group = collect_group_transaction_rows(vouchers, set);
    ASSERT_EQ(group.size(), 2U);
    // One voucher gives one row even though two of its ledgers are in the set, so it is not
    // counted twice. "rent", also in the set, therefore appears as a contra ledger. Matching
    // ignores case: "Power" in the set finds "POWER".
    EXPECT_EQ(group[0].ledger, "POWER");
    EXPECT_EQ(group[0].contra_ledgers, (std::vector<std::string>{"Bank", "rent"}));
    EXPECT_EQ(group[1].ledger, "Rent");
    // The posting alone gives 70; with the allocation added it would be 140.
    EXPECT_EQ(group[1].amount, 70.0);
    EXPECT_TRUE(group[1].is_debit);
    EXPECT_TRUE(group[1].contra_ledgers.empty());

    const auto period = collect_period_transaction_rows(vouchers);
    // Voucher b now counts, since a period asks for no particular ledger and its Bank entry is
    // enough; d has no entry and still gives no row.
    ASSERT_EQ(period.size(), 3U);
    EXPECT_EQ(period[0].ledger, "Bank");
    EXPECT_FALSE(period[0].is_debit);
    EXPECT_EQ(period[1].ledger, "Bank");
    EXPECT_EQ(period[2].ledger, "Rent");
}

TEST(TransactionRows, APeriodRowIsSeenFromTheVouchersParty) {
    // A receipt whose cash line comes first credits its party; a party named in any case; a
    // party ledger no entry names leaves the first entry.
    TallyVoucher receipt = voucher("r", "20240501", {entry("Cash", -1180), entry("Globex Corp", 1180)});
    receipt.voucher_type_name = "Receipt";
    receipt.party_ledger_name = "globex corp";
    // The party wins over the order of entries here too: Globex comes second, at -1000, so the row
    // is a debit against Sales.
    TallyVoucher sale = voucher("s", "20240502", {entry("Sales", 1000), entry("Globex Corp", -1000)});
    sale.party_ledger_name = "Globex Corp";
    TallyVoucher elsewhere = voucher("e", "20240503", {entry("Bank", 90), entry("Rent", -90)});
    elsewhere.party_ledger_name = "Initech";
    std::vector<std::string> seen;
    for (const TransactionRow& row : collect_period_transaction_rows({receipt, sale, elsewhere})) {
        seen.push_back(row.ledger + (row.is_debit ? " Dr" : " Cr") + " against " +
                       (row.contra_ledgers.empty() ? "" : row.contra_ledgers.front()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Globex Corp Cr against Cash",
                                              "Globex Corp Dr against Sales", "Bank Cr against Rent"}));
}

TEST(TransactionRows, SortedByDateThenVoucherIdKeepingTies) {
    // The voucher number serves as a marker for each input row, so that the sorted result can be
    // read back as a string of digits.
    std::vector<TransactionRow> rows;
    for (const auto& [date, id, number] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"20240402", "b", "1"},
                                                                        {"20240402", "a", "2"},
                                                                        {"", "z", "3"},
                                                                        {"20240401", "c", "4"},
                                                                        {"20240402", "a", "5"},
                                                                        {"20240402", "B", "6"}}) {
        TransactionRow row;
        row.date = date;
        row.voucher_id = id;
        row.voucher_number = number;
        rows.push_back(row);
    }
    // Dates are YYYYMMDD, so comparing them as text gives calendar order.
    sort_transaction_rows(rows);
    std::string order;
    for (const TransactionRow& row : rows) {
        order += *row.voucher_number;
    }
    // No date first; "B" before "a" and "b" (bytes); the two "a" rows keep their order.
    EXPECT_EQ(order, "346251");
}

TEST(TransactionRows, CountsAndTotalsCoverEveryRowButAtMost500AreAnswered) {
    auto rows_of = [](std::size_t count, double amount) {
        std::vector<TransactionRow> rows(count);
        for (std::size_t i = 0; i < count; ++i) {
            rows[i].date = "20240401";
            // Starting at 100000 keeps the ids six digits long, so their text order equals their
            // number order.
            rows[i].voucher_id = std::to_string(100000 + i);
            rows[i].amount = amount;
        }
        return rows;
    };
    const auto many = summarize_transaction_rows(rows_of(501, 2.0));
    // All 501 rows count: 501 times 2.0 is 1002, including the one cut off. The last row kept has
    // index 499, hence the id 100499.
    EXPECT_EQ(many.count, 501U);
    EXPECT_TRUE(many.truncated);
    EXPECT_EQ(many.transactions.size(), 500U);
    EXPECT_EQ(many.total_amount, 1002.0);
    EXPECT_EQ(many.transactions.back().voucher_id, "100499");
    // The limit is inclusive: 500 rows fit without being marked as truncated.
    const auto exactly = summarize_transaction_rows(rows_of(500, 1.0));
    EXPECT_FALSE(exactly.truncated);
    EXPECT_EQ(exactly.transactions.size(), 500U);

    // Amounts are doubles: no 32-bit rounding in the rows or in the total.
    const auto two = summarize_transaction_rows(rows_of(2, 1234.56));
    // A 32-bit float would hold 1234.56 as about 1234.56006, which would show in the JSON.
    EXPECT_EQ(records::encode_reply(PeriodTransactionsResult{two.count, two.total_amount,
                                                             two.truncated, {}}),
              R"({"count":2,"totalAmount":2469.12,"truncated":false,"transactions":[]})");
    EXPECT_EQ(records::encode_reply(rows_of(1, 1234567.89).front()).find(R"("amount":1234567.89,)") !=
                  std::string::npos,
              true);
    const auto none = summarize_transaction_rows({});
    EXPECT_EQ(records::encode_reply(none),
              R"({"count":0,"totalAmount":0.0,"truncated":false,"transactions":[]})");
}

}  // namespace
}  // namespace zorvane::masters
