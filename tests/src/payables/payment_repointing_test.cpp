// Settling a new purchase bill with an earlier payment: the paid-ahead bill check, the readers
// of a read-back voucher, and re-pointing a payment in the double.
#include "src/payables/payment_repointing.h"

#include <gtest/gtest.h>

#include "src/payables/voucher_readback.h"
#include "src/util/numbers.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {
namespace {

using posting::SnapshotBill;
using posting::SnapshotEntry;

// The table pairs the bill name as typed with the text that must come back. " inv-12 " matches in
// spite of its blanks and lower case and returns the bill's own spelling, INV-12. INV-13 carries
// the paid-ahead flag, yet its 0.004 is 0.00 at two decimals, so it is refused just like INV-14,
// whose flag is false.
TEST(SettleBillCheck, OnlyABillPaidAheadCanBeSettled) {
    const std::vector<LedgerBill> bills{{"INV-12", "20250401", 1500.0, true},
                                        {"INV-13", "20250402", 0.004, true},
                                        {"INV-14", "20250403", 700.0, false}};
    const std::pair<std::string, std::string> cases[] = {
        {" inv-12 ", "INV-12"},
        {"INV-13",
         "Initech's bill INV-13 is not paid ahead (0.00 Cr is owed on it), so this purchase "
         "cannot settle it."},
        {"inv-14",
         "Initech's bill INV-14 is not paid ahead (700.00 Cr is owed on it), so this purchase "
         "cannot settle it."},
        {" INV-15 ",
         "Initech has no open bill named INV-15. Settled bills drop out of Tally's list; "
         "check the supplier's bills again."},
    };
    for (const auto& [settle, expected] : cases) {
        const auto checked = check_settle_bill(bills, "Initech", settle);
        // Success and failure are folded into one string, so one table can hold accepted names and
        // error messages alike.
        EXPECT_EQ(checked ? *checked : checked.error(), expected) << settle;
    }
}

// Debits are negative amounts in these snapshots. B (-50) and D (-1) are picked by index whatever
// their boolean says, while the credit A and the zero line C are skipped. The result holds
// positions in the entry list, so the order of the entries matters to whoever uses it.
TEST(SettleBillCheck, DebitsAndTheirOwnBills) {
    const std::vector<SnapshotEntry> entries{{"A", 100.0, false, {}},
                                             {"B", -50.0, true, {}},
                                             {"C", 0.0, false, {}},
                                             {"D", -1.0, false, {}}};
    EXPECT_EQ(collect_payment_allocations(entries), (std::vector<std::size_t>{1, 3}));
    const std::vector<SnapshotBill> bills{
        {"INV-1", "Agst Ref", -10.0}, {"On Account", "on account", -5.0}, {"ADV", "Advance", -1.0}};
    // The "On Account" row is dropped although its type is in lower case, so the match ignores
    // case. What remains are the allocations that name a bill, in their first order.
    EXPECT_EQ(collect_payment_records(bills),
              (std::vector<SnapshotBill>{{"INV-1", "Agst Ref", -10.0}, {"ADV", "Advance", -1.0}}));
}

// The voucher holds two VOUCHERNUMBER elements on purpose: " 7 " directly below VOUCHER and 9
// inside a ledger entry. The answer must be the first, with its blanks trimmed.
TEST(VoucherReadbackText, NumberAndMentionsComeFromTheDecodedVoucher) {
    const std::string voucher =
        "<VOUCHER REMOTEID=\"r-1\" VCHTYPE=\"Purchase\"><DATE>20250405</DATE>"
        "<VOUCHERNUMBER> 7 </VOUCHERNUMBER><PARTYLEDGERNAME>O&apos;Brien Traders</PARTYLEDGERNAME>"
        "<LEDGERENTRIES.LIST><VOUCHERNUMBER>9</VOUCHERNUMBER></LEDGERENTRIES.LIST></VOUCHER>";
    EXPECT_EQ(parse_voucher_readback(voucher), "7");
    // A number found only inside a ledger entry does not count as the voucher's number, so the
    // result is empty rather than 9.
    EXPECT_EQ(
        parse_voucher_readback("<VOUCHER><ALLLEDGERENTRIES.LIST><VOUCHERNUMBER>9</VOUCHERNUMBER>"
                               "</ALLLEDGERENTRIES.LIST></VOUCHER>"),
        std::nullopt);
    // An element that holds another element instead of text gives no number.
    EXPECT_EQ(parse_voucher_readback("<VOUCHER><VOUCHERNUMBER><X>1</X></VOUCHERNUMBER></VOUCHER>"),
              std::nullopt);
    // The search runs over decoded text and ignores case, so the entity &apos; in the voucher
    // matches a plain apostrophe. The next check does the same with a named and a numeric entity
    // in one value.
    EXPECT_TRUE(xml_mentions_text(voucher, "o'brien TRADERS"));
    EXPECT_TRUE(xml_mentions_text("<REFERENCE>R&amp;D&#45;1</REFERENCE>", "r&d-1"));
    // The escaped spelling must not be found, which shows that the raw XML is not searched as
    // well.
    EXPECT_FALSE(xml_mentions_text(voucher, "O&apos;Brien"));
    // REMOTEID is the fallback: it is used here because the voucher has no GUID element, and the
    // next check shows GUID winning when both are present.
    EXPECT_EQ(voucher_guid(voucher), "r-1");
    EXPECT_EQ(voucher_guid("<VOUCHER REMOTEID=\"r\"><GUID>g-1</GUID></VOUCHER>"), "g-1");
    EXPECT_EQ(voucher_guid("<VOUCHER></VOUCHER>"), std::nullopt);
}

// The posting company with its payment P-9 (MasterID 50) made 10000 on account, and P-1,
// April's rent from HDFC Bank, given a second debit line when asked.
std::vector<fakes::FakeCompany> payment_companies(double advance, const std::string& on_account) {
    auto companies = fakes::load_fake_companies_file(fakes::posting_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    const std::string paid = util::format_two_decimals(advance);
    for (fakes::FakeVoucher& voucher : companies->front().vouchers) {
        if (voucher.master_id == 50) {
            // Debits are stored as negative text and the credit on entry 1 gets the same figure
            // without the sign, so the voucher balances for whatever advance is passed.
            voucher.entries[0].amount = "-" + paid;
            // The on-account text is taken as given and is not checked against the advance, which
            // lets a test plant an unreadable or tiny amount. The zero ADV-1 row is there to show
            // that re-pointing keeps allocations it does not need.
            voucher.entries[0].bills = {{"ADV-1", "Advance", "0.00"},
                                        {"On Account", "On Account", "-" + on_account}};
            voucher.entries[1].amount = paid;
        }
    }
    return *companies;
}

// Holds a fake Tally with its own copy of the companies, so a payment changed through one instance
// is untouched in the next. The default is P-9 with its whole 10000 on account.
struct RepointDouble : masters::MastersFakeTally {
    explicit RepointDouble(double advance = 10000.0, const std::string& on_account = "10000.00")
        : MastersFakeTally(payment_companies(advance, on_account)) {}

    // Company and supplier are fixed, and a test varies the bill, its amount and the payment. The
    // payment is a MasterID passed as text, so a malformed one can be tried too.
    RepointOutcome repoint(std::string_view bill, double amount, std::string_view payment = "50") {
        return repoint_payment_to_bill(connection("ACME Traders"), "ACME Traders",
                                       "Initech Supplies", bill, amount, payment, harness.runtime);
    }

    // Returns a copy, so a voucher fetched before a re-pointing still shows the old state when it
    // is compared with one fetched afterwards.
    [[nodiscard]] fakes::FakeVoucher voucher(std::int64_t master_id) const {
        const fakes::FakeCompany acme = *model.company("ACME Traders");
        for (const fakes::FakeVoucher& kept : acme.vouchers) {
            if (kept.master_id == master_id) {
                return kept;
            }
        }
        ADD_FAILURE() << "no voucher " << master_id;
        return {};
    }

    // Finds a payment by its voucher number, for fixture vouchers whose MasterID the test does not
    // spell out. An unknown number gives 0 without recording a failure here.
    [[nodiscard]] std::int64_t master_id_of(std::string_view number) const {
        const fakes::FakeCompany acme = *model.company("ACME Traders");
        for (const fakes::FakeVoucher& kept : acme.vouchers) {
            if (kept.voucher_number == number) {
                return kept.master_id;
            }
        }
        return 0;
    }

    // Counts the requests that write to the books. Zero proves that a refusal came before anything
    // was sent for import, which the total number of requests could not show.
    [[nodiscard]] std::size_t imports() const {
        std::size_t count = 0;
        for (const auto& request : fake->requests()) {
            count += request.element_text("TALLYREQUEST") == "Import Data" ? 1 : 0;
        }
        return count;
    }
};

// Turns the allocations into plain tuples, keeping their order and their amounts as text, so one
// comparison covers names, types, two-decimal form and sequence.
std::vector<std::tuple<std::string, std::string, std::string>> bills_of(
    const fakes::FakeVoucherEntry& entry) {
    std::vector<std::tuple<std::string, std::string, std::string>> bills;
    for (const fakes::FakeBillAllocation& bill : entry.bills) {
        bills.emplace_back(bill.name, bill.bill_type, bill.amount);
    }
    return bills;
}

TEST(PaymentRepointing, WhatIsOnAccountSettlesTheBillAndTheRestStays) {
    RepointDouble tally;
    const fakes::FakeVoucher before = tally.voucher(50);
    RepointOutcome outcome = tally.repoint("INV-501", 8000.0);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.books_may_have_changed);
    const PaymentSettlement& settlement = *outcome.result;
    EXPECT_EQ(settlement.payment_master_id, "50");
    EXPECT_EQ(settlement.voucher_number, "P-9");
    EXPECT_EQ(settlement.payment_date, "20240601");
    EXPECT_EQ(settlement.applied, 8000.0);
    // The debit was already on the supplier's ledger, so there is no ledger to report as moved
    // from.
    EXPECT_EQ(settlement.moved_from_ledger, std::nullopt);
    // The snapshot in the result must describe the voucher as it was before the change, while
    // alter_id_after describes it afterwards. The two ids must differ, which shows that the
    // alteration reached the double.
    EXPECT_EQ(settlement.previous.alter_id, std::to_string(before.alter_id));
    const fakes::FakeVoucher after = tally.voucher(50);
    EXPECT_EQ(settlement.alter_id_after, std::to_string(after.alter_id));
    EXPECT_NE(after.alter_id, before.alter_id);
    EXPECT_EQ(after.entries[0].ledger_name, "Initech Supplies");
    EXPECT_EQ(after.entries[0].amount, "-10000.00");
    // Of the 10000 on account, 8000 becomes an Agst Ref row for INV-501 and 10000 - 8000 = 2000
    // stays on account. The new row stands before the remainder, and the debit line's total is
    // unchanged.
    EXPECT_EQ(bills_of(after.entries[0]),
              (std::vector<std::tuple<std::string, std::string, std::string>>{
                  {"ADV-1", "Advance", "0.00"},
                  {"INV-501", "Agst Ref", "-8000.00"},
                  {"On Account", "On Account", "-2000.00"}}));

    // A bill larger than what is on account takes all of it and leaves nothing on account.
    RepointDouble larger;
    outcome = larger.repoint("INV-502", 12000.0);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    // The amount applied is the smaller of the bill and what is on account: 12000 against 10000
    // gives 10000. The On Account row then disappears instead of staying behind at 0.00.
    EXPECT_EQ(outcome.result->applied, 10000.0);
    EXPECT_EQ(bills_of(larger.voucher(50).entries[0]),
              (std::vector<std::tuple<std::string, std::string, std::string>>{
                  {"ADV-1", "Advance", "0.00"}, {"INV-502", "Agst Ref", "-10000.00"}}));
}

TEST(PaymentRepointing, ADebitOfAnotherLedgerMovesToTheSupplier) {
    RepointDouble tally;
    const std::int64_t rent = tally.master_id_of("P-1");
    RepointOutcome outcome = tally.repoint("INV-501", 5000.0, std::to_string(rent));
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->applied, 5000.0);
    // The debit stood on Rent, so the result names that ledger. The whole 25000 line moves to the
    // supplier together with the voucher's party, though the bill takes 5000 of it; the other
    // 20000 is put on account.
    EXPECT_EQ(outcome.result->moved_from_ledger, "Rent");
    const fakes::FakeVoucher after = tally.voucher(rent);
    EXPECT_EQ(after.entries[0].ledger_name, "Initech Supplies");
    EXPECT_EQ(after.entries[0].amount, "-25000.00");
    EXPECT_EQ(after.party_ledger_name, "Initech Supplies");
    EXPECT_EQ(bills_of(after.entries[0]),
              (std::vector<std::tuple<std::string, std::string, std::string>>{
                  {"INV-501", "Agst Ref", "-5000.00"}, {"On Account", "On Account", "-20000.00"}}));
}

TEST(PaymentRepointing, PaymentsThatCannotBeRepointedAreLeftAlone) {
    struct Case {
        double advance;
        std::string on_account;
        std::string payment;
        std::string error;
    };
    // These are four grounds for refusal: an on-account sum that is nothing at two decimals, an
    // amount with a thousands comma, a MasterID that no voucher has, and one that is not a number.
    const Case cases[] = {
        {10000.0, "0.004", "50", "Payment 50 has nothing on account to apply"},
        {10000.0, "1,000.00", "50",
         "Payment P-9 has an amount that cannot be read exactly; only simple two-line payments can "
         "be re-pointed. Edit it in Tally."},
        {10000.0, "10000.00", "4711", "Payment 4711 is not in the loaded Tally period"},
        {10000.0, "10000.00", "x", "Invalid MasterID: x"},
    };
    for (const Case& item : cases) {
        // A new double for each case keeps the import count from carrying over.
        RepointDouble tally(item.advance, item.on_account);
        const RepointOutcome outcome = tally.repoint("INV-501", 8000.0, item.payment);
        ASSERT_FALSE(outcome.result.has_value()) << item.payment;
        EXPECT_EQ(outcome.result.error(), item.error);
        EXPECT_FALSE(outcome.books_may_have_changed);
        EXPECT_EQ(tally.imports(), 0u);
    }

    // Two debit lines and one credit line.
    auto companies = payment_companies(10000.0, "10000.00");
    for (fakes::FakeVoucher& voucher : companies.front().vouchers) {
        if (voucher.master_id == 50) {
            voucher.entries[0].amount = "-6000.00";
            // The added Rent debit of 4000 and the reduced 6000 still match the credit of 10000,
            // so the refusal is due to the number of lines and not to an unbalanced voucher.
            voucher.entries.insert(voucher.entries.begin(), {"Rent", "-4000.00"});
        }
    }
    masters::MastersFakeTally split(std::move(companies));
    const RepointOutcome outcome =
        repoint_payment_to_bill(split.connection("ACME Traders"), "ACME Traders",
                                "Initech Supplies", "INV-501", 8000.0, "50", split.harness.runtime);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "Payment P-9 has 2 debit and 1 credit lines; only simple two-line payments can be "
              "re-pointed. Edit it in Tally.");
    // One request means that the payment was read and nothing followed.
    EXPECT_EQ(split.fake->requests().size(), 1u);

    // A stock line: the snapshot handed back for a restore would carry the ledger lines only.
    auto stocked = payment_companies(10000.0, "10000.00");
    for (fakes::FakeVoucher& voucher : stocked.front().vouchers) {
        if (voucher.master_id == 50) {
            // The two ledger lines stay as they were, so the stock line alone must cause the
            // refusal.
            voucher.inventory_entries = {{"Steel Rods", "-100.00", {{"Rent", "-100.00"}}}};
        }
    }
    masters::MastersFakeTally goods(std::move(stocked));
    const RepointOutcome refused =
        repoint_payment_to_bill(goods.connection("ACME Traders"), "ACME Traders",
                                "Initech Supplies", "INV-501", 8000.0, "50", goods.harness.runtime);
    ASSERT_FALSE(refused.result.has_value());
    EXPECT_EQ(refused.result.error(), "This voucher has inventory lines; change ledgers in TallyPrime.");
    EXPECT_FALSE(refused.books_may_have_changed);
    EXPECT_EQ(goods.fake->requests().size(), 1u);
}

}  // namespace
}  // namespace zorvane::payables
