// Restoring a voucher from its snapshot against the double: the guards, the Alter it writes,
// what TallyPrime may answer instead of altering, and the read-back.
#include "src/posting/voucher_restore.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// Amounts are signed here, with debits negative: -1000.00 on the party and 1000.00 on the bank sum
// to zero, and the allocations -600.00 and -400.00 add up to the party line. The double's voucher
// 50 starts with a single allocation of -1000.00, so a restore makes a visible difference.
VoucherSnapshot payment_snapshot() {
    return VoucherSnapshot{"50", "7", std::nullopt, "20240601", "Payment", "P-9", "Advance",
                           "Initech Supplies",
                           {{"Initech Supplies", -1000.0, true,
                             {{"INV-7", "Agst Ref", -600.0}, {"On Account", "On Account", -400.0}}},
                            {"HDFC Bank", 1000.0, false, {}}}};
}

struct Restoring : ::testing::Test {
    // The version the caller expects is passed apart from the snapshot's own. The blanks around
    // the default 7 are deliberate: they must not count as a difference.
    RestoreOutcome restore(const VoucherSnapshot& snapshot, std::string_view expected_alter_id = " 7 ") {
        return restore_voucher_from_snapshot(double_.tally.connection("ACME Traders"), "ACME Traders",
                                             snapshot, expected_alter_id, double_.tally.harness.runtime);
    }

    // Looks up by MasterID, the key the Alter itself uses, and returns a copy or nothing.
    std::optional<fakes::FakeVoucher> held(std::int64_t master_id) const {
        for (const auto& voucher : double_.acme().vouchers) {
            if (voucher.master_id == master_id) {
                return voucher;
            }
        }
        return std::nullopt;
    }

    PostingDouble double_;
};

// The MasterID comes from the second argument, so TAGVALUE is 42 and not the snapshot's "+0042".
// The blank number and narration leave out their tags, and the GUID is not written. A quote is
// escaped in the VCHTYPE attribute but stays as it is in element text. The sign decides
// ISDEEMEDPOSITIVE: -250.00 gives Yes, while 250.00 and zero give No.
TEST(RestoreXml, TheAlterIsWrittenFromTheSnapshot) {
    const VoucherSnapshot snapshot{"+0042", "3", "g", "20240601", "Pay\"ment", "  ", "   ", "A&B",
                                   {{"A&B", -250.0, true, {{"INV-1", "Agst Ref", -250.0}}},
                                    {"Zero", 0.0, false, {}},
                                    {"Bank", 250.0, false, {}}}};
    EXPECT_EQ(restore_alter_xml(snapshot, 42),
              "<VOUCHER DATE=\"20240601\" TAGNAME=\"MasterID\" TAGVALUE=\"42\" VCHTYPE=\"Pay&quot;ment\" "
              "ACTION=\"Alter\" OBJVIEW=\"Accounting Voucher View\"><DATE>20240601</DATE><EFFECTIVEDATE>"
              "20240601</EFFECTIVEDATE><VOUCHERTYPENAME>Pay\"ment</VOUCHERTYPENAME><PARTYLEDGERNAME>A&amp;B"
              "</PARTYLEDGERNAME><ALLLEDGERENTRIES.LIST><LEDGERNAME>A&amp;B</LEDGERNAME><ISDEEMEDPOSITIVE>"
              "Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-250.00</AMOUNT>"
              "<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-250.00</AMOUNT>"
              "</BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Zero"
              "</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>"
              "<AMOUNT>0.00</AMOUNT></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Bank"
              "</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>"
              "<AMOUNT>250.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>");
}

// The first restore moves the voucher to a newer version. Repeating it with the old expected
// version must then be refused, or it could overwrite whatever was edited in between.
TEST_F(Restoring, AVoucherGoesBackToItsSnapshotOnce) {
    const RestoreOutcome outcome = restore(payment_snapshot());
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.books_may_have_changed);
    const auto voucher = held(50);
    ASSERT_TRUE(voucher.has_value());
    EXPECT_GT(voucher->alter_id, 7);
    // The outcome carries the new version and not the snapshot's 7, so the caller can use it as
    // the expected version of a next edit.
    EXPECT_EQ(outcome.result->alter_id, std::to_string(voucher->alter_id));
    ASSERT_EQ(voucher->entries.at(0).bills.size(), 2U);
    EXPECT_EQ(voucher->entries[0].bills[0].amount, "-600.00");
    EXPECT_EQ(voucher->entries[0].bills[1].amount, "-400.00");
    EXPECT_EQ(voucher->entries[0].bills[1].bill_type, "On Account");

    // Taken after the first restore, so the comparison at the end shows that the second attempt
    // stopped before its Alter.
    const std::size_t imports = double_.count_requests("Import Data");
    const RestoreOutcome again = restore(payment_snapshot());
    ASSERT_FALSE(again.result.has_value());
    // The expected version is quoted as it was passed, which is why blanks surround the 7 here,
    // although the comparison ignores them.
    EXPECT_EQ(again.result.error(), "Payment 50 was changed in Tally since it was read (version  7  → " +
                                        std::to_string(voucher->alter_id) + "). Review it in Tally first.");
    EXPECT_FALSE(again.books_may_have_changed);
    EXPECT_EQ(double_.count_requests("Import Data"), imports);
}

// Each snapshot differs from the voucher in the double by one field, so one guard at a time is at
// work. Type and date are compared as well as the MasterID, since the id alone does not prove that
// the voucher is still the one in the snapshot.
TEST_F(Restoring, GuardsRefuseBeforeAnythingIsSent) {
    VoucherSnapshot receipt = payment_snapshot();
    receipt.voucher_type = "Receipt";
    VoucherSnapshot other_day = payment_snapshot();
    other_day.date = "20240602";
    VoucherSnapshot missing = payment_snapshot();
    // An id the double does not hold. The read succeeds with no voucher, and the restore turns
    // that into its own message.
    missing.master_id = "4711";
    const std::pair<VoucherSnapshot, std::string> cases[] = {
        {receipt, "Voucher 50 in Tally is a Payment dated 20240601, not the snapshot's Receipt dated "
                  "20240601. Nothing changed."},
        {other_day, "Voucher 50 in Tally is a Payment dated 20240601, not the snapshot's Payment dated "
                    "20240602. Nothing changed."},
        {missing, "Voucher 4711 is not in the loaded Tally period"},
    };
    for (const auto& [snapshot, message] : cases) {
        const RestoreOutcome outcome = restore(snapshot);
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(), message);
        EXPECT_FALSE(outcome.books_may_have_changed);
    }
    // Covers the three rows together. The guards do have to read the voucher, but a read is not
    // counted as an import.
    EXPECT_EQ(double_.count_requests("Import Data"), 0U);
}

TEST(RestoringStock, AVoucherWithStockLinesIsNeitherRestoredNorRewrittenWithoutThem) {
    // S-5 of the small company: an invoice of two stock lines. Its snapshot carries the ledger
    // lines only, so writing it back would drop the goods.
    PostingDouble held(masters::small_companies());
    const tally::TallyConnection connection = held.tally.connection("ACME Traders");
    const auto read = fetch_voucher_read(connection, "ACME Traders", "40", held.tally.harness.runtime);
    ASSERT_TRUE(read.has_value()) << read.error();
    // The outer value says that the read worked, the inner one that a voucher was found; both are
    // needed before the double dereference below.
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE((*read)->has_stock_lines);
    EXPECT_EQ((*read)->snapshot.voucher_number, "S-5");
    // A voucher of ledger lines alone (P-7) has none.
    const auto plain = fetch_voucher_read(connection, "ACME Traders", "9", held.tally.harness.runtime);
    ASSERT_TRUE(plain.has_value() && plain->has_value());
    EXPECT_FALSE((*plain)->has_stock_lines);

    // The snapshot and version come straight from the read above, so the version, type and date
    // guards pass and the stock lines alone can cause the refusal.
    const RestoreOutcome outcome =
        restore_voucher_from_snapshot(connection, "ACME Traders", (*read)->snapshot,
                                      (*read)->snapshot.alter_id, held.tally.harness.runtime);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "This voucher has inventory lines; change ledgers in TallyPrime.");
    EXPECT_FALSE(outcome.books_may_have_changed);
    EXPECT_EQ(held.count_requests("Import Data"), 0U);
    // The number of vouchers is unchanged, so no stray one was created and none was lost.
    ASSERT_EQ(held.acme().vouchers.size(), masters::small_companies().front().vouchers.size());
}

// The scripted text answers the read that the restore makes first. Its MasterID, version, type and
// date agree with the snapshot, which lets it past the other guards. The amount, 12.00 dollars at
// 83.00 giving 996.00, cannot be held as a plain number, and an Alter would replace it with one.
TEST_F(Restoring, AmountsThatCannotBeReadBackAreNotOverwritten) {
    double_.tally.fake->script(fakes::FakeAnswer::text(
        "<ENVELOPE><VOUCHER VCHTYPE=\"Payment\"><DATE>20240601</DATE><VOUCHERTYPENAME>Payment"
        "</VOUCHERTYPENAME><MASTERID>50</MASTERID><ALTERID>7</ALTERID><ALLLEDGERENTRIES.LIST>"
        "<LEDGERNAME>Initech Supplies</LEDGERNAME><AMOUNT>-$ 12.00 @ &#8377; 83.00/$ = -&#8377; 996.00"
        "</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></ENVELOPE>"));
    const RestoreOutcome outcome = restore(payment_snapshot());
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "Payment 50 has amounts that cannot be read back exactly; change it in Tally.");
    EXPECT_EQ(double_.count_requests("Import Data"), 0U);
}

// TallyPrime may answer an Alter by creating a voucher. The restore then tries to delete the new
// one, for which it needs the id from the answer. Two imports are the Alter and the Delete; with
// no id there is nothing to name in a Delete, so it stays at one. In the last row the Delete is
// sent but refused.
TEST_F(Restoring, AStrayVoucherIsRemovedWhenItCanBe) {
    struct Case {
        fakes::StrayAlter stray;
        bool refuse_deletes;
        std::string message;
        std::size_t imports;
    };
    const Case cases[] = {
        {fakes::StrayAlter::with_last_voucher_id, false,
         "Tally created a new voucher instead of editing Payment 50; it was removed. Nothing changed.", 2},
        {fakes::StrayAlter::without_last_voucher_id, false,
         "Tally created a new voucher instead of editing Payment 50 and it could not be removed; delete "
         "it in Tally.",
         1},
        {fakes::StrayAlter::with_last_voucher_id, true,
         "Tally created a new voucher instead of editing Payment 50 and it could not be removed; delete "
         "it in Tally.",
         2},
    };
    for (const Case& item : cases) {
        // Options and stray vouchers must not carry over between rows, so the fixture's own double
        // is left aside. The options have to be set before the restore sends its Alter.
        PostingDouble fresh;
        fresh.tally.model.set_options({.alter_creates_voucher = item.stray, .refuse_voucher_deletes = item.refuse_deletes});
        const std::size_t before = fresh.acme().vouchers.size();
        const RestoreOutcome outcome = restore_voucher_from_snapshot(
            fresh.tally.connection("ACME Traders"), "ACME Traders", payment_snapshot(), "7",
            fresh.tally.harness.runtime);
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(), item.message);
        // Holds for the removed voucher too: the books were changed twice on the way, even if the
        // voucher count ends where it began.
        EXPECT_TRUE(outcome.books_may_have_changed);
        EXPECT_EQ(fresh.count_requests("Import Data"), item.imports);
        // Read from the expected message, so a row cannot contradict itself. A stray voucher that
        // stays makes the count one higher than before.
        const bool removed = item.message.find("it was removed") != std::string::npos;
        EXPECT_EQ(fresh.acme().vouchers.size(), removed ? before : before + 1);
    }
}

// The scripted answer claims one altered voucher, but the double applied nothing, so reading back
// finds the old allocation. The claim alone is not taken as success, and the books are reported as
// possibly changed.
TEST_F(Restoring, AnAlterThatDoesNotReadBackIsReported) {
    double_.answer_next_import(import_answer(0, 1, 0));
    const RestoreOutcome outcome = restore(payment_snapshot());
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "Edited Payment 50 but it does not read back as expected; check it in Tally.");
    EXPECT_TRUE(outcome.books_may_have_changed);

    // The voucher is still at version 7, so the same restore passes the guards again. This answer
    // counts an error and no alteration, hence the flag stays false.
    double_.answer_next_import(import_answer(0, 0, 1, {"Voucher is locked!"}));
    const RestoreOutcome refused = restore(payment_snapshot());
    EXPECT_EQ(refused.result.error(), "Tally did not edit Payment 50: Voucher is locked!");
    EXPECT_FALSE(refused.books_may_have_changed);
}

// An XML parser turns a literal carriage return and line feed into a single line feed. Both are
// therefore written as character references, or the narration would read back different from the
// snapshot.
TEST_F(Restoring, ALineBreakInTheNarrationSurvives) {
    VoucherSnapshot snapshot = payment_snapshot();
    snapshot.narration = "Paid by NEFT\r\nref \"42\" & more";
    const RestoreOutcome outcome = restore(snapshot);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->narration, snapshot.narration);
    EXPECT_EQ(held(50)->narration, snapshot.narration);
    // Request 0 is the read that feeds the guards, request 1 the Alter. Another read placed before
    // the Alter would shift this index.
    const std::string alter = double_.tally.fake->requests().at(1).text.value_or("");
    EXPECT_NE(alter.find("<NARRATION>Paid by NEFT&#13;&#10;ref \"42\" &amp; more</NARRATION>"),
              std::string::npos)
        << alter;
}

// Voucher 50 of the posting company with these allocations on its party line.
std::vector<fakes::FakeCompany> payment_with_bills(std::vector<fakes::FakeBillAllocation> bills) {
    std::vector<fakes::FakeCompany> companies = posting_companies();
    for (fakes::FakeVoucher& voucher : companies.at(0).vouchers) {
        if (voucher.master_id == 50) {
            // Entry 0 is the party line. The move relies on MasterID 50 occurring once: a second
            // match would receive a list that has already been emptied.
            voucher.entries.at(0).bills = std::move(bills);
        }
    }
    return companies;
}

// A snapshot taken from TallyPrime and restored unchanged leaves every allocation as it was:
// an On Account one that TallyPrime writes without a NAME, and a zero one written "-0.00"
// (written back as "0.00").
TEST(RestoringBills, EveryAllocationReadIsWrittenBack) {
    struct Case {
        std::string label;
        std::vector<fakes::FakeBillAllocation> held;
        // Kept apart from the held allocations because the text of a zero amount changes on the
        // way, though its value does not.
        std::vector<std::string> amounts_after;
    };
    const Case cases[] = {
        {"named", {{"INV-7", "Agst Ref", "-1000.00"}}, {"-1000.00"}},
        {"on account without a name", {{"", "On Account", "-1000.00"}}, {"-1000.00"}},
        {"zero bill", {{"INV-7", "Agst Ref", "-1000.00"}, {"INV-8", "Agst Ref", "-0.00"}},
         {"-1000.00", "0.00"}},
        {"all three",
         {{"INV-7", "Agst Ref", "-600.00"}, {"", "On Account", "-400.00"}, {"INV-8", "New Ref", "-0.00"}},
         {"-600.00", "-400.00", "0.00"}},
    };
    for (const Case& item : cases) {
        // Adds the row's label to failures reported inside the loop body.
        SCOPED_TRACE(item.label);
        PostingDouble double_(payment_with_bills(item.held));
        const tally::TallyConnection connection = double_.tally.connection("ACME Traders");
        auto& runtime = double_.tally.harness.runtime;
        const auto taken = fetch_voucher_snapshot(connection, "ACME Traders", "50", runtime);
        ASSERT_TRUE(taken.has_value() && taken->has_value());
        // Refers into taken, which therefore has to stay alive for the rest of the row.
        const VoucherSnapshot& snapshot = **taken;
        // Checked before restoring: an allocation dropped while reading could not be written back.
        ASSERT_EQ(snapshot.entries.at(0).bills.size(), item.held.size());

        const RestoreOutcome outcome =
            restore_voucher_from_snapshot(connection, "ACME Traders", snapshot, snapshot.alter_id, runtime);
        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
        // Amounts are compared as numbers, where -0.0 equals 0.0, so the zero allocation matches
        // despite its new text.
        EXPECT_EQ(outcome.result->entries, snapshot.entries);

        // A named copy, because the iterator found below points into its vouchers and must not
        // outlive them.
        const fakes::FakeCompany company = double_.acme();
        const auto voucher = std::ranges::find(company.vouchers, 50, &fakes::FakeVoucher::master_id);
        ASSERT_NE(voucher, company.vouchers.end());
        const auto& bills = voucher->entries.at(0).bills;
        ASSERT_EQ(bills.size(), item.held.size());
        for (std::size_t index = 0; index < bills.size(); ++index) {
            // The allocation held without a name must come back without one, not with its type
            // filled in as a name.
            EXPECT_EQ(bills[index].name, item.held[index].name) << index;
            EXPECT_EQ(bills[index].bill_type, item.held[index].bill_type) << index;
            EXPECT_EQ(bills[index].amount, item.amounts_after[index]) << index;
        }
    }
}

}  // namespace
}  // namespace zorvane::posting
