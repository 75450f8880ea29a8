// Deleting a voucher and replacing a ledger inside one: the envelopes byte for byte, the
// order of the refusals, how TallyPrime's answers are judged, and the double's books after.
#include "src/posting/voucher_alteration.h"

#include <gtest/gtest.h>

#include <array>

#include "src/masters/day_book.h"
#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

using tally_client::TallyBillAllocation;
using tally_client::TallyLedgerEntry;

// Blanks are trimmed from the date, type and number, and the ampersand and quote of the number are
// escaped as entities, since it is written into an attribute in double quotes.
TEST(VoucherDeletion, TheEnvelopeIsSeventeenLines) {
    const auto envelope = delete_voucher_xml({" 20240430 ", " Payment ", " P&\"1 "});
    ASSERT_TRUE(envelope.has_value()) << envelope.error();
    // The whole text is compared, so indentation, attribute order and the absence of a line break
    // after the last tag are all part of what is pinned here.
    EXPECT_EQ(*envelope,
              "<ENVELOPE>\n"
              "  <HEADER>\n"
              "    <TALLYREQUEST>Import Data</TALLYREQUEST>\n"
              "  </HEADER>\n"
              "  <BODY>\n"
              "    <IMPORTDATA>\n"
              "      <REQUESTDESC>\n"
              "        <REPORTNAME>Vouchers</REPORTNAME>\n"
              "      </REQUESTDESC>\n"
              "      <REQUESTDATA>\n"
              "        <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\n"
              "          <VOUCHER DATE=\"20240430\" TAGNAME=\"Voucher Number\" TAGVALUE=\"P&amp;&quot;1\" "
              "VCHTYPE=\"Payment\" ACTION=\"Delete\"></VOUCHER>\n"
              "        </TALLYMESSAGE>\n"
              "      </REQUESTDATA>\n"
              "    </IMPORTDATA>\n"
              "  </BODY>\n"
              "</ENVELOPE>");
}

// The first row also has a blank type and a blank number, yet only the date is reported: the
// checks stop at the first failure, in the order date, type, number. The tab in the last row shows
// that whitespace other than a space counts as blank too.
TEST(VoucherDeletion, ChecksComeInOrder) {
    const std::pair<DeleteVoucherInput, std::string> cases[] = {
        {{"2024043", " ", " "}, "date must be YYYYMMDD, got: 2024043"},
        {{"20240430", " ", " "}, "voucherType is required"},
        {{"20240430", "Payment", "\t"}, "voucherNumber is required for delete"},
    };
    for (const auto& [input, message] : cases) {
        // A row added here must be a refused input, because error() on an expected that holds a
        // value is undefined behaviour.
        EXPECT_EQ(delete_voucher_xml(input).error(), message);
    }
}

// Success and change are judged apart. The result is ok when the answer counts a deletion and
// carries neither a line error nor a zero status, while books_changed follows the DELETED counter
// even when the result is a failure.
TEST(VoucherDeletion, AnswersAreJudgedByTheirCounters) {
    struct Case {
        std::string answer;
        DeleteVoucherResult expected;
        // True in the rows that count DELETED 1, including the two whose result is not ok: the
        // caller still has to treat what it read earlier as stale.
        bool books_changed;
    };
    // Used both as the answer and as the tail of the expected message, so the two cannot drift
    // apart. At this length the response is quoted whole.
    const std::string excerpt_of_zeros =
        "<ENVELOPE><IMPORTRESULT><CREATED>0</CREATED><DELETED>0</DELETED><ERRORS>0</ERRORS>"
        "</IMPORTRESULT></ENVELOPE>";
    // A line error becomes the message itself, even beside DELETED 1. Without one, a failure lists
    // the counters, and a counter the answer lacks is shown as 0: the STATUS 0 row has no ERRORS
    // or EXCEPTIONS tag and still reports errors=0, exceptions=0.
    const Case cases[] = {
        {"<ENVELOPE><IMPORTRESULT><DELETED>1</DELETED><LASTVCHID>345</LASTVCHID></IMPORTRESULT></ENVELOPE>",
         {true, "Deleted voucher 17 (LASTVCHID 345)", 1, "345"}, true},
        {"<ENVELOPE><IMPORTRESULT><DELETED>1</DELETED></IMPORTRESULT></ENVELOPE>",
         {true, "Deleted voucher 17", 1, std::nullopt}, true},
        // TallyPrime's bare answer writes LASTVCHID 0 after a delete: that names no voucher.
        {"<RESPONSE><CREATED>0</CREATED><ALTERED>0</ALTERED><DELETED>1</DELETED>"
         "<LASTVCHID> 0 </LASTVCHID><ERRORS>0</ERRORS><EXCEPTIONS>0</EXCEPTIONS></RESPONSE>",
         {true, "Deleted voucher 17", 1, std::nullopt}, true},
        {"<ENVELOPE><LINEERROR>Voucher is locked</LINEERROR><IMPORTRESULT><DELETED>1</DELETED>"
         "</IMPORTRESULT></ENVELOPE>",
         {false, "Voucher is locked", 1, std::nullopt}, true},
        {"<ENVELOPE><HEADER><STATUS>0</STATUS></HEADER><IMPORTRESULT><DELETED>1</DELETED></IMPORTRESULT>"
         "</ENVELOPE>",
         {false, "Tally did not delete the voucher (deleted=1, errors=0, exceptions=0, status_zero=true). "
                 "Response: <ENVELOPE><HEADER><STATUS>0</STATUS></HEADER><IMPORTRESULT><DELETED>1</DELETED>"
                 "</IMPORTRESULT></ENVELOPE>",
          1, std::nullopt},
         true},
        {excerpt_of_zeros,
         {false, "Tally did not delete the voucher (deleted=0, errors=0, exceptions=0, status_zero=false). "
                 "Response: " + excerpt_of_zeros,
          0, std::nullopt},
         false},
    };
    for (const Case& item : cases) {
        // A new double for each row keeps the scripted answer and the changed books of one row out
        // of the next.
        PostingDouble double_;
        double_.answer_next_import(fakes::FakeAnswer::text(item.answer));
        // The number is passed a second time, next to the finished envelope, because the message
        // needs it. It arrives here as " 17" and is shown as "17", so it is trimmed for the
        // message as well.
        const auto judged = tally_delete_voucher_blocking(double_.tally.connection("ACME Traders"),
                                                          *delete_voucher_xml({"20240430", "Payment", "17"}),
                                                          " 17", double_.tally.harness.runtime);
        // A deletion that TallyPrime refuses is still a judged answer with ok set to false; the
        // outer error is not used for it, so this must hold for the failing rows too.
        ASSERT_TRUE(judged.has_value()) << judged.error();
        EXPECT_EQ(judged->result, item.expected) << item.answer;
        EXPECT_EQ(judged->books_changed, item.books_changed) << item.answer;
    }
}

// No answer is scripted here, so the double handles the delete itself and the envelope has to name
// a voucher it really holds. The padded date would miss P-1 if it were not trimmed.
TEST(VoucherDeletion, TheDoubleLosesTheVoucher) {
    PostingDouble double_;
    const auto judged = tally_delete_voucher_blocking(
        double_.tally.connection("ACME Traders"), *delete_voucher_xml({" 20240430 ", "Payment", "P-1"}),
        " P-1", double_.tally.harness.runtime);
    ASSERT_TRUE(judged.has_value()) << judged.error();
    // The double's answer yields no voucher id, so the message ends after the number and the last
    // field stays empty.
    EXPECT_EQ(judged->result, (DeleteVoucherResult{true, "Deleted voucher P-1", 1, std::nullopt}));
    for (const auto& voucher : double_.acme().vouchers) {
        EXPECT_NE(voucher.voucher_number, "P-1");
    }
    // The client named the company the connection carries.
    EXPECT_NE(double_.tally.fake->requests().back().text.value_or("").find(
                  "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"),
              std::string::npos);
}

// A voucher as the day book gives it: amounts are held without a sign and the flags carry the
// side. The bank line is written as -1180.00 and the party line as 1180.00. The two allocations,
// 1500.00 on the credit side and 320.00 on the other, net to the party's 1180.00. The Sales line
// is added for its currency text, so the three lines do not sum to zero, and the builder does not
// ask them to.
TallyVoucher receipt_with_bills() {
    TallyVoucher voucher;
    voucher.voucher_type_name = " Receipt ";
    voucher.date = "20240501";
    voucher.voucher_number = " R-1 ";
    // Blank after trimming, so the expected Alter has no NARRATION tag.
    voucher.narration = "  ";
    voucher.party_ledger_name = "Globex & Co";
    TallyLedgerEntry bank{"HDFC Bank", 1180.0, true, false, false};
    TallyLedgerEntry party{"Globex & Co", 1180.0, false, true, true};
    TallyBillAllocation invoice{"INV-1", "Agst Ref", 1500.0};
    // Puts the invoice on the credit side, written as 1500.00. The credit note below is left
    // without the flag and comes out as -320.00, so an allocation's sign is its own and not that
    // of its ledger line.
    invoice.is_credit = true;
    // A blank bill type leaves out the BILLTYPE tag instead of writing an empty one.
    TallyBillAllocation credit_note{"CN-1", " ", 320.0};
    party.bill_allocations = {invoice, credit_note};
    TallyLedgerEntry foreign{"Sales", 8250.0, false, false, true};
    // When this text is present it is written as it stands in place of the number: formatting
    // 8250.0 would lose the dollar amount and the rate.
    foreign.amount_text = "$ 100.00 @ \u20B9 82.50/$ = \u20B9 8250.00";
    voucher.ledger_entries = {bank, party, foreign};
    return voucher;
}

TEST(LedgerReplacement, TheAlterKeepsSidesSignsAndForeignTexts) {
    const auto envelope = replace_ledger_alter_xml(receipt_with_bills());
    ASSERT_TRUE(envelope.has_value()) << envelope.error();
    // Cuts out the voucher element and leaves the envelope around it aside. The first match is the
    // opening tag, although the deeper VOUCHERTYPENAME and VOUCHERNUMBER lines contain the same
    // ten blanks and prefix further on. Were a marker absent, substr would throw or the comparison
    // would fail.
    const std::string voucher = envelope->substr(envelope->find("          <VOUCHER"),
                                                 envelope->find("        </TALLYMESSAGE>") -
                                                     envelope->find("          <VOUCHER"));
    EXPECT_EQ(voucher,
              "          <VOUCHER DATE=\"20240501\" TAGNAME=\"Voucher Number\" TAGVALUE=\"R-1\" "
              "VCHTYPE=\"Receipt\" ACTION=\"Alter\" OBJVIEW=\"Accounting Voucher View\">\n"
              "            <DATE>20240501</DATE>\n"
              "            <VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME>\n"
              "            <VOUCHERNUMBER>R-1</VOUCHERNUMBER>\n"
              "            <EFFECTIVEDATE>20240501</EFFECTIVEDATE>\n"
              "            <PARTYLEDGERNAME>Globex &amp; Co</PARTYLEDGERNAME>\n"
              "            <ALLLEDGERENTRIES.LIST>\n"
              "              <LEDGERNAME>HDFC Bank</LEDGERNAME>\n"
              "              <ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>\n"
              "              <ISPARTYLEDGER>No</ISPARTYLEDGER>\n"
              "              <AMOUNT>-1180.00</AMOUNT>\n"
              "            </ALLLEDGERENTRIES.LIST>\n"
              "            <ALLLEDGERENTRIES.LIST>\n"
              "              <LEDGERNAME>Globex &amp; Co</LEDGERNAME>\n"
              "              <ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>\n"
              "              <ISPARTYLEDGER>Yes</ISPARTYLEDGER>\n"
              "              <AMOUNT>1180.00</AMOUNT>\n"
              "              <BILLALLOCATIONS.LIST>\n"
              "                <NAME>INV-1</NAME>\n"
              "                <BILLTYPE>Agst Ref</BILLTYPE>\n"
              "                <AMOUNT>1500.00</AMOUNT>\n"
              "              </BILLALLOCATIONS.LIST>\n"
              "              <BILLALLOCATIONS.LIST>\n"
              "                <NAME>CN-1</NAME>\n"
              "                <AMOUNT>-320.00</AMOUNT>\n"
              "              </BILLALLOCATIONS.LIST>\n"
              "            </ALLLEDGERENTRIES.LIST>\n"
              "            <ALLLEDGERENTRIES.LIST>\n"
              "              <LEDGERNAME>Sales</LEDGERNAME>\n"
              "              <ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>\n"
              "              <ISPARTYLEDGER>No</ISPARTYLEDGER>\n"
              "              <AMOUNT>$ 100.00 @ \u20B9 82.50/$ = \u20B9 8250.00</AMOUNT>\n"
              "            </ALLLEDGERENTRIES.LIST>\n"
              "          </VOUCHER>\n");
}

// As with deletion, the first failing check decides the message, here in the order date, type,
// number and then the two ledgers together. The last row shows that padding alone is no reason to
// refuse.
TEST(LedgerReplacement, ChecksComeInOrder) {
    struct Case {
        // In the order the function takes them: date, voucher type, voucher number, ledger to
        // replace, ledger to put in its place.
        std::array<std::string, 5> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"2024-05-01", " ", " ", " ", " "}, "date must be YYYYMMDD, got: 2024-05-01"},
        {{"20240501", " ", " ", " ", " "}, "voucherType is required"},
        {{"20240501", "Receipt", " ", " ", " "}, "voucherNumber is required to alter a voucher"},
        {{"20240501", "Receipt", "R-1", "HDFC Bank", " "}, "fromLedger and toLedger are required"},
        {{" 20240501 ", " Receipt ", " R-1 ", " HDFC Bank ", " ICICI Bank "}, "ok"},
    };
    for (const Case& item : cases) {
        const auto& a = item.arguments;
        const auto checked = check_ledger_replacement(a[0], a[1], a[2], a[3], a[4]);
        EXPECT_EQ(checked ? "ok" : checked.error(), item.message);
    }
    // The checked values come back trimmed, so later steps can use them without trimming again.
    // Joining them with bars shows at once if two fields, such as the two ledgers, were swapped.
    const auto checked = check_ledger_replacement(" 20240501 ", " Receipt ", " R-1 ", " A ", " B ");
    EXPECT_EQ(checked->date + "|" + checked->voucher_type + "|" + checked->voucher_number + "|" +
                  checked->from_ledger + "|" + checked->to_ledger,
              "20240501|Receipt|R-1|A|B");
}

// The first voucher breaks both rules, with one ledger line and an inventory line, and gets the
// message about ledger entries, so that check comes first. The second keeps its three ledger lines
// and fails on stock alone. An empty inventory entry is enough: its presence counts, not its
// content.
TEST(LedgerReplacement, VouchersItCannotRewriteAreRefused) {
    TallyVoucher one_entry = receipt_with_bills();
    one_entry.ledger_entries.resize(1);
    one_entry.inventory_entries.push_back({});
    EXPECT_EQ(replace_ledger_alter_xml(one_entry).error(), "Voucher must have at least two ledger entries");
    TallyVoucher stock = receipt_with_bills();
    stock.inventory_entries.push_back({});
    EXPECT_EQ(replace_ledger_alter_xml(stock).error(),
              "This voucher has inventory lines; change ledgers in TallyPrime.");
}

// Ledger names match without regard to case, while the new name is written as given. The party
// name in the header and the matching line must change together, or the voucher would name a party
// that none of its lines carries. The party flags stay as they were.
TEST(LedgerReplacement, RenamingFollowsTheParty) {
    TallyVoucher voucher = receipt_with_bills();
    EXPECT_TRUE(voucher_mentions_ledger(voucher, "globex & CO"));
    EXPECT_FALSE(voucher_mentions_ledger(voucher, "ICICI Bank"));
    rename_ledger_in_voucher(voucher, "GLOBEX & co", "Globex Corp");
    EXPECT_EQ(voucher.party_ledger_name, "Globex Corp");
    EXPECT_EQ(voucher.ledger_entries[1].ledger_name, "Globex Corp");
    EXPECT_TRUE(voucher.ledger_entries[1].is_party_ledger);
    EXPECT_FALSE(voucher.ledger_entries[0].is_party_ledger);
    // Comparing after the rename shows that the copy takes the current state of the voucher, bills
    // and amount texts included.
    EXPECT_EQ(clone_voucher_row(voucher), voucher);
}

// GoogleTest builds a new fixture for each test, so every test starts from untouched books.
struct Replacing : ::testing::Test {
    // The outer error means that the replacement was refused or could not be carried out. An
    // answer TallyPrime gave is a value, whose result says whether it succeeded.
    std::expected<JudgedAnswer<ReplaceLedgerResult>, std::string> replace(LedgerReplacement replacement) {
        const auto connection = double_.tally.connection("ACME Traders");
        // The replacement works on rows read beforehand, as a caller would have them. The period
        // has to cover the dates the tests use, 20240501 and 20240610, or their vouchers would not
        // be found.
        auto day_book = masters::day_book_blocking(connection, "20240401", "20240630",
                                                   double_.tally.harness.runtime);
        // ASSERT_TRUE cannot be used in a function that returns a value. A failed read is
        // therefore recorded here and the call goes on with an empty day book, which has no
        // voucher to match.
        EXPECT_TRUE(day_book.has_value()) << day_book.error();
        return replace_voucher_ledger(connection, day_book.value_or(std::vector<TallyVoucher>{}),
                                      replacement, double_.tally.harness.runtime);
    }

    // Returns a copy of the first voucher with exactly this number, or nothing, so the caller's
    // value does not depend on the double's later state.
    std::optional<fakes::FakeVoucher> held(std::string_view number) const {
        for (const auto& voucher : double_.acme().vouchers) {
            if (voucher.voucher_number == number) {
                return voucher;
            }
        }
        return std::nullopt;
    }

    PostingDouble double_;
};

// The type "receipt" finds the voucher of type Receipt, and the message repeats the caller's
// spelling.
TEST_F(Replacing, AReceiptMovesToAnotherBankWithItsBills) {
    const auto judged = replace({"20240501", "receipt", "R-1", "HDFC Bank", "ICICI Bank"});
    ASSERT_TRUE(judged.has_value()) << judged.error();
    EXPECT_EQ(judged->result, (ReplaceLedgerResult{true, "Updated receipt R-1"}));
    EXPECT_TRUE(judged->books_changed);
    const auto receipt = held("R-1");
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->entries.at(0).ledger_name, "ICICI Bank");
    // Only the ledger name moves; the side and the amount stay with the line.
    EXPECT_EQ(receipt->entries[0].amount, "-1180.00");
    // The Alter carries all ledger lines, not just the renamed one, so the party's allocations
    // have to travel with it. The count is asserted first because the lines below index into the
    // list.
    ASSERT_EQ(receipt->entries.at(1).bills.size(), 2U);
    EXPECT_EQ(receipt->entries[1].bills[0].name, "INV-1");
    EXPECT_EQ(receipt->entries[1].bills[0].amount, "1500.00");
    EXPECT_EQ(receipt->entries[1].bills[1].name, "CN-1");
    EXPECT_EQ(receipt->entries[1].bills[1].amount, "-320.00");
}

// The number alone, 8250.00, could not give back the currency text of 100.00 dollars at 82.50.
// Both lines must keep their texts, with the minus on the dollar and the rupee part of the debit
// line.
TEST_F(Replacing, AForeignCurrencyVoucherKeepsItsAmountTexts) {
    const auto judged = replace({"20240610", "Sales", "S-2", "Sales", "Export Sales"});
    ASSERT_TRUE(judged.has_value()) << judged.error();
    EXPECT_TRUE(judged->result.ok) << judged->result.message;
    const auto sale = held("S-2");
    ASSERT_TRUE(sale.has_value());
    EXPECT_EQ(sale->entries.at(0).amount, "-$ 100.00 @ \u20B9 82.50/$ = -\u20B9 8250.00");
    EXPECT_EQ(sale->entries.at(1).ledger_name, "Export Sales");
    EXPECT_EQ(sale->entries.at(1).amount, "$ 100.00 @ \u20B9 82.50/$ = \u20B9 8250.00");
}

// Unlike the type, the voucher number is matched with its case, so r-1 does not find R-1. The date
// must match exactly as well. The last two rows do find the voucher: there the old ledger has to
// be on it and the new one must not be.
TEST_F(Replacing, TheVoucherMustBeFoundAndTheLedgersFit) {
    const std::pair<LedgerReplacement, std::string> cases[] = {
        {{"20240501", "Receipt", "r-1", "HDFC Bank", "ICICI Bank"}, "Voucher Receipt r-1 on 20240501 was not found"},
        {{"20240502", "Receipt", "R-1", "HDFC Bank", "ICICI Bank"}, "Voucher Receipt R-1 on 20240502 was not found"},
        {{"20240501", "Receipt", "R-1", "Cash", "ICICI Bank"}, "Ledger 'Cash' is not on voucher Receipt R-1"},
        {{"20240501", "Receipt", "R-1", "HDFC Bank", "globex corp"},
         "'globex corp' is already on this voucher; pick a different ledger"},
    };
    for (const auto& [replacement, message] : cases) {
        const auto judged = replace(replacement);
        ASSERT_FALSE(judged.has_value());
        EXPECT_EQ(judged.error(), message);
    }
    // Counted once after the loop, so it covers all four rows. Reading the day book is not an
    // import and does not add to it.
    EXPECT_EQ(double_.count_requests("Import Data"), 0U);
}

// The answer counts one altered voucher and also carries an error text. The text makes the result
// a failure, but the counter still marks the books as changed, so a caller must look at
// books_changed and not only at ok.
TEST_F(Replacing, ARefusalStillCountsWhatTallyChanged) {
    double_.answer_next_import(import_answer(0, 1, 0, {"Partly altered"}));
    const auto judged = replace({"20240501", "Receipt", "R-1", "HDFC Bank", "ICICI Bank"});
    ASSERT_TRUE(judged.has_value()) << judged.error();
    EXPECT_EQ(judged->result, (ReplaceLedgerResult{false, "Partly altered"}));
    EXPECT_TRUE(judged->books_changed);
}

}  // namespace
}  // namespace zorvane::posting
