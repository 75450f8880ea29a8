/*
 * Runs the ledger, group and period transaction queries against a fake TallyPrime and checks both
 * the rows and the calls made to get them. The fixture ties one fake server, one reachability
 * state and one day book cache to a shared clock. Group and period queries are refused until a
 * successful status check is recorded in the state, then fill the cache and read from it; a ledger
 * query works without that check and uses the cache only in the overload that takes one. The point
 * at which a test records the check therefore decides which path its queries take.
 */
#include "src/masters/transaction_queries.h"

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

// The small company with two more vouchers: a payment to a creditor filed in a sub-group of
// Sundry Creditors, and a sale booked only through an inventory entry's allocation.
std::vector<fakes::FakeCompany> companies_with_more_vouchers() {
    auto companies = small_companies();
    fakes::FakeVoucher payment;
    payment.guid = "extra-payment";
    payment.voucher_type_name = "Payment";
    payment.date = "20240515";
    payment.voucher_number = "P-2";
    // Signs carry the side: a negative amount is a debit, a positive one a credit. This payment
    // therefore debits the creditor and credits Cash, and the period read lists it as "Sharma
    // Traders Private Limited Dr".
    payment.entries = {{"Sharma Traders Private Limited", "-4000.00"}, {"Cash", "4000.00"}};
    fakes::FakeVoucher sale;
    sale.guid = "extra-sale";
    sale.voucher_type_name = "Sales";
    sale.date = "20240515";
    sale.voucher_number = "S-3";
    // With no posting but this one, the Sales row has an empty contra list, which the
    // single-ledger test checks.
    sale.inventory_entries = {{"Widget", "500.00", {{"Sales", "500.00", false}}}};
    companies.front().vouchers.push_back(payment);
    companies.front().vouchers.push_back(sale);
    return companies;
}

struct Transactions : ::testing::Test {
    // Declared first because the state and the cache below are built from its clock, and members
    // are initialised in declaration order.
    MastersFakeTally tally{companies_with_more_vouchers()};
    tally::TallyState state{tally.harness.clock};
    documents::DayBookCache day_book{tally.harness.clock};

    // Points the state at the fake's port but records no status check, so each test starts with
    // TallyPrime not yet known to be reachable.
    void SetUp() override { tally::write_tally_config(state, "127.0.0.1", tally.fake->port()); }

    // An unset sub_groups is passed on as unset, not as true, so the query's own default is what
    // gets tested.
    auto group(std::string name, std::optional<bool> sub_groups = std::nullopt) {
        return fetch_group_transactions(state, day_book, name, "20240401", "20240630", sub_groups,
                                        "ACME Traders", tally.harness.runtime);
    }
    auto period() {
        return fetch_period_transactions(state, day_book, "20240401", "20240630", "ACME Traders",
                                         tally.harness.runtime);
    }
};

TEST_F(Transactions, OfOneLedgerWithoutTheGate) {
    const auto blank = fetch_ledger_transactions(state, " \t", "ACME Traders", std::nullopt,
                                                 std::nullopt, tally.harness.runtime);
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "ledger name is required");
    EXPECT_EQ(tally.fake->request_count(), 0U);

    // No status check was made: the ledger transactions do not ask for one.
    auto rows = fetch_ledger_transactions(state, " hdfc bank ", "ACME Traders", "20240415",
                                                "20240610", tally.harness.runtime);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    // April's rent, then June's payment to Initech.
    ASSERT_EQ(rows->size(), 2U);
    EXPECT_EQ(rows->back().voucher_number, "PY-2");
    rows->pop_back();
    // The name is trimmed and matched without regard to case, yet the row's ledger field repeats
    // the asked spelling, "hdfc bank".
    EXPECT_EQ(records::encode_reply(*rows),
              R"([{"date":"20240430","voucherType":"Payment","voucherNumber":"P-1",)"
              R"("voucherId":"fake-voucher-32","remoteId":"fake-voucher-32",)"
              R"("vchKey":"fake-voucher-32:00000008","masterId":32,"amount":25000.0,)"
              R"("isDebit":false,"narration":"April rent","partyLedgerName":null,)"
              R"("contraLedgers":["Rent"],"ledger":"hdfc bank"}])");
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{
                                 "tally_get_ledger_transactions post_xml",
                                 "tally_get_ledger_transactions get_vouchers_in_range"}));
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 120000);

    // Only through an allocation; the day book is never used by this read.
    const auto sales = fetch_ledger_transactions(state, "SALES", "ACME Traders", "20240515",
                                                 "20240515", tally.harness.runtime);
    ASSERT_TRUE(sales.has_value()) << sales.error();
    ASSERT_EQ(sales->size(), 1U);
    EXPECT_EQ(sales->front().voucher_id, "extra-sale");
    EXPECT_FALSE(sales->front().is_debit);
    EXPECT_TRUE(sales->front().contra_ledgers.empty());
    EXPECT_FALSE(day_book.holds_entry());
}

TEST_F(Transactions, GroupAndPeriodShareOneDayBookRead) {
    // Both queries fail on the recorded state alone: no request goes out to find out whether
    // TallyPrime answers.
    const auto refused = group("expenses");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "TallyPrime is not reachable");
    EXPECT_EQ(period().error(), "TallyPrime is not reachable");
    EXPECT_EQ(tally.fake->request_count(), 0U);

    (void)state.record_status_check(true);
    const auto expenses = group("expenses");
    ASSERT_TRUE(expenses.has_value()) << expenses.error();
    EXPECT_EQ(expenses->resolved_groups,
              (std::vector<std::string>{"Indirect Expenses", "Direct Expenses"}));
    // Round Off is filed under Indirect Expenses, as TallyPrime's companies file it.
    EXPECT_EQ(expenses->ledgers, (std::vector<std::string>{"Contract Labour", "Rent", "Round Off"}));
    EXPECT_EQ(expenses->ledger_count, 3U);
    // Three ledgers but one row: a ledger with no voucher in the period is still listed.
    ASSERT_EQ(expenses->count, 1U);
    const TransactionRow& rent = expenses->transactions.front();
    EXPECT_EQ(rent.ledger, "Rent");
    EXPECT_TRUE(rent.is_debit);
    EXPECT_EQ(rent.amount, 25000.0);
    EXPECT_EQ(rent.contra_ledgers, std::vector<std::string>{"HDFC Bank"});
    EXPECT_EQ(expenses->total_amount, 25000.0);
    EXPECT_FALSE(expenses->truncated);

    const auto all = period();
    ASSERT_TRUE(all.has_value()) << all.error();
    EXPECT_EQ(all->count, 11U);
    EXPECT_EQ(all->transactions.size(), 11U);
    std::vector<std::string> ledgers;
    for (const TransactionRow& row : all->transactions) {
        // Amounts in rows carry no sign, so the side is appended to make a wrong one show up in
        // the comparison.
        ledgers.push_back(row.ledger + (row.is_debit ? " Dr" : " Cr"));
    }
    // Oldest first; the two vouchers of 15 May by their ids, "extra-payment" < "extra-sale".
    // Each row seen from the voucher's party when one of its entries names it: receipt R-1
    // credits Globex though its cash line comes first.
    EXPECT_EQ(ledgers, (std::vector<std::string>{"Globex Corp Dr", "Rent Dr",
                                                 "Globex Corp Cr", "Sharma Traders Private Limited Dr",
                                                 "Sales Cr", "Initech Supplies Dr",
                                                 "Initech Supplies Cr", "Overseas Buyer Inc Dr",
                                                 "Walk-in Customer Dr", "Globex Corp Dr",
                                                 "Globex Corp Cr"}));
    // Row amounts are magnitudes, so debits and credits add up instead of cancelling: the total is
    // 403426. These are whole numbers a double holds exactly, which is why plain equality works.
    EXPECT_EQ(all->total_amount, 1180.0 + 25000.0 + 1180.0 + 4000.0 + 500.0 + 2000.0 + 5900.0 +
                                     8250.0 + 354000.0 + 1298.0 + 118.0);
    // One day_book pair for two queries: the period query reuses what the group query read. The
    // refused attempts at the top left no calls.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{
                                 "fetch_groups get_groups", "fetch_groups get_ledgers",
                                 "fetch_ledgers get_ledgers", "day_book post_xml",
                                 "day_book get_vouchers_in_range"}));
    EXPECT_EQ(tally.harness.entries[2].timeout_ms, 30000);
    // The day book read may take two minutes, four times the 30 seconds given to the ledger list.
    EXPECT_EQ(tally.harness.entries[3].timeout_ms, 120000);
}

// Three steps in a fixed order: a direct read for reference, a period query that fills the cache,
// then the same ledger read again, which must give equal rows without a call.
TEST_F(Transactions, ALedgerAfterThePeriodIsReadFromTheDayBook) {
    // Not yet found reachable: read from TallyPrime as without a day book, nothing kept.
    const auto unchecked = fetch_ledger_transactions(state, day_book, " hdfc bank ", "ACME Traders",
                                                     "20240401", "20240630", tally.harness.runtime);
    ASSERT_TRUE(unchecked.has_value()) << unchecked.error();
    EXPECT_FALSE(day_book.holds_entry());

    (void)state.record_status_check(true);
    ASSERT_TRUE(period().has_value());
    // Both logs are emptied after the cache is filled, so that anything recorded from here on
    // belongs to the ledger read.
    tally.fake->clear_requests();
    tally.harness.entries.clear();
    const auto bank = fetch_ledger_transactions(state, day_book, " hdfc bank ", "ACME Traders",
                                                "20240401", "20240630", tally.harness.runtime);
    ASSERT_TRUE(bank.has_value()) << bank.error();
    EXPECT_EQ(*bank, *unchecked);
    EXPECT_TRUE(tally.calls().empty());
    const auto blank = fetch_ledger_transactions(state, day_book, " ", "ACME Traders", "20240401",
                                                 "20240630", tally.harness.runtime);
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "ledger name is required");
}

TEST_F(Transactions, SubGroupsAreIncludedUnlessAskedNotTo) {
    (void)state.record_status_check(true);
    // "creditors" stands for Sundry Creditors. Sharma's ledger lies in a sub-group and is reached
    // because sub_groups is unset.
    const auto with_sub_groups = group("creditors");
    ASSERT_TRUE(with_sub_groups.has_value()) << with_sub_groups.error();
    EXPECT_EQ(with_sub_groups->ledgers,
              (std::vector<std::string>{"Initech Supplies", "Sharma Traders Private Limited"}));
    // Sharma's May voucher, then Initech's purchase and payment of June.
    ASSERT_EQ(with_sub_groups->count, 3U);
    EXPECT_EQ(with_sub_groups->transactions.front().ledger, "Sharma Traders Private Limited");

    const auto direct_only = group("creditors", false);
    ASSERT_TRUE(direct_only.has_value()) << direct_only.error();
    EXPECT_EQ(direct_only->ledgers, std::vector<std::string>{"Initech Supplies"});
    // Without the sub-group Sharma's 4000 drops out and Initech's two June vouchers remain: 2000 +
    // 5900 = 7900, the total in the reply below.
    EXPECT_EQ(direct_only->count, 2U);
    const std::string direct = records::encode_reply(*direct_only);
    EXPECT_TRUE(direct.starts_with(
        R"({"resolvedGroups":["Sundry Creditors"],"ledgers":["Initech Supplies"],)"
        R"("ledgerCount":1,"count":2,"totalAmount":7900.0,"truncated":false,"transactions":[)"))
        << direct;

    const auto unknown = group("nonsense");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(),
              "No group matches 'nonsense'. Call list_groups or try an alias like expenses, "
              "sales, creditors.");
}

}  // namespace
}  // namespace zorvane::masters
