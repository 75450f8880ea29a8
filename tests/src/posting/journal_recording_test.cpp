// Recording a Journal voucher: its XML byte for byte, the read-back that verifies it, and how
// TallyPrime's answers are judged, against the double's ACME Traders.
#include "src/posting/journal_recording.h"

#include <gtest/gtest.h>

#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// The figures agree with one another: 18% of the taxable 1000.00 is the 180.00 posted. The fourth
// field marks a GST line, and with it set the rate and taxable value reach the XML.
ValidatedJournalLine gst_debit(std::string ledger) {
    return ValidatedJournalLine{std::move(ledger), true, 180.0, true, 18.0, 1000.0};
}

ValidatedJournalLine plain(std::string ledger, bool debit, double amount) {
    return ValidatedJournalLine{std::move(ledger), debit, amount, false, 0.0, 0.0};
}

// The sign carries the side: a debit is written negative with ISDEEMEDPOSITIVE Yes, a credit
// positive with No. The taxable value and the GST amount take the sign of their line, so 1000.0 on
// a debit becomes -1000.00.
TEST(JournalXml, LinesCarryTheirSideAndGstFigures) {
    // Left unescaped, the ampersand and angle brackets in the ledger name would break the XML. The
    // rate is written without padding, 18 and not 18.00, while amounts carry two decimals.
    EXPECT_EQ(journal_line_xml(gst_debit("R&D <Input> IGST")),
              "<ALLLEDGERENTRIES.LIST><LEDGERNAME>R&amp;D &lt;Input&gt; IGST</LEDGERNAME>"
              "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>-180.00</AMOUNT><GSTTAXRATE>18</GSTTAXRATE>"
              "<GSTASSESSABLEVALUE>-1000.00</GSTASSESSABLEVALUE><VATEXPAMOUNT>-180.00</VATEXPAMOUNT>"
              "</ALLLEDGERENTRIES.LIST>");
    // Lines are joined in the order given, with nothing between them. The last is a credit with
    // GST figures: 2.5% of 500.00 is 12.50, the rate keeps its fraction and the values stay
    // positive.
    EXPECT_EQ(join_rendered_lines({plain("Rent", true, 1000), plain("HDFC Bank", false, 1000),
                                   ValidatedJournalLine{"Output CGST", false, 12.5, true, 2.5, 500.0}}),
              "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
              "<AMOUNT>-1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
              "<ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<AMOUNT>1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
              "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Output CGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<AMOUNT>12.50</AMOUNT><GSTTAXRATE>2.5</GSTTAXRATE><GSTASSESSABLEVALUE>500.00</GSTASSESSABLEVALUE>"
              "<VATEXPAMOUNT>12.50</VATEXPAMOUNT></ALLLEDGERENTRIES.LIST>");
}

TEST(JournalXml, TheVoucherWithItsStatAdjustment) {
    const ValidatedJournal journal{"20240601",
                                   {plain("Rent", true, 10), plain("HDFC Bank", false, 10)},
                                   "Increase in Tax Liability & Input Tax Credit",
                                   "Import of Services"};
    // The double quote in both values tells attribute from text: inside the TAXREGISTRATION
    // attribute it has to be an entity, as it would otherwise end the value, while in element text
    // it stays as it is.
    const GstRegistration registration{"A&B \"Karnataka\"", "29AAA\"&<1"};
    // The carriage return and line feed of the narration go out as character references. An XML
    // parser turns a raw pair into a single line feed, so the references are what keeps both
    // characters.
    EXPECT_EQ(journal_voucher_xml(journal, "Line one\r\nA & B", &registration),
              "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"
              "<DATE>20240601</DATE><EFFECTIVEDATE>20240601</EFFECTIVEDATE>"
              "<VOUCHERTYPENAME>Journal</VOUCHERTYPENAME>"
              "<GSTREGISTRATION TAXTYPE=\"GST\" TAXREGISTRATION=\"29AAA&quot;&amp;&lt;1\">"
              "A&amp;B \"Karnataka\"</GSTREGISTRATION><CMPGSTIN>29AAA\"&amp;&lt;1</CMPGSTIN>"
              "<TAXADJUSTMENT>Increase in Tax Liability &amp; Input Tax Credit</TAXADJUSTMENT>"
              "<STATPAYMENTTYPE>GST</STATPAYMENTTYPE>"
              "<GSTADDITIONALDETAILS>Import of Services</GSTADDITIONALDETAILS>"
              "<VCHENTRYMODE>As Voucher</VCHENTRYMODE>"
              "<NARRATION>Line one&#13;&#10;A &amp; B</NARRATION>" +
                  join_rendered_lines(journal.lines) + "</VOUCHER>");
    // Without a stat adjustment and a registration, the elements between VOUCHERTYPENAME and
    // NARRATION drop out altogether, VCHENTRYMODE among them. NARRATION itself stays, though
    // empty.
    const ValidatedJournal bare{"20240601", journal.lines, std::nullopt, std::nullopt};
    EXPECT_EQ(journal_voucher_xml(bare, "", nullptr),
              "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"
              "<DATE>20240601</DATE><EFFECTIVEDATE>20240601</EFFECTIVEDATE>"
              "<VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><NARRATION></NARRATION>" +
                  join_rendered_lines(journal.lines) + "</VOUCHER>");
}

TEST(JournalReadBack, LinesMatchWithinHalfACent) {
    const std::vector<ValidatedJournalLine> lines{plain("Rent", true, 100), plain("HDFC Bank", false, 100)};
    // Builds what a read-back would hold: signed amounts, debits negative, and names in another
    // case than the lines, which must not count as a difference.
    auto entries = [](double rent, double bank, std::string bank_name = "hdfc bank") {
        return std::vector<SnapshotEntry>{{"RENT", rent, false, {}}, {std::move(bank_name), bank, false, {}}};
    };
    // 0.004 off is under the half cent and passes; 0.01 off on the next line is a real difference
    // between two-decimal amounts and fails.
    EXPECT_TRUE(journal_lines_match_snapshot(lines, entries(-100.004, 100)));
    EXPECT_FALSE(journal_lines_match_snapshot(lines, entries(-100.01, 100)));
    EXPECT_FALSE(journal_lines_match_snapshot(lines, entries(100, 100)));
    EXPECT_FALSE(journal_lines_match_snapshot(lines, entries(-100, 100, "ICICI Bank")));
    // A read-back without entries is a mismatch, not a match with nothing to compare.
    EXPECT_FALSE(journal_lines_match_snapshot(lines, {}));
    // One entry may answer for several lines.
    EXPECT_TRUE(journal_lines_match_snapshot({plain("Rent", true, 5), plain("Rent", true, 5)},
                                             {{"Rent", -5, false, {}}}));
}

TEST(JournalReadBack, TheTaxAdjustmentAndItsKey) {
    // The adjustment of the first voucher is returned, with the blanks around it trimmed and the
    // ampersand decoded. The second voucher's Other must not replace it.
    EXPECT_EQ(read_voucher_tax_adjustment(
                  "<ENVELOPE><VOUCHER REMOTEID=\"a\"><MASTERID>7</MASTERID>"
                  "<TAXADJUSTMENT> Increase in Tax Liability &amp; Input Tax Credit </TAXADJUSTMENT>"
                  "</VOUCHER><VOUCHER REMOTEID=\"b\"><TAXADJUSTMENT>Other</TAXADJUSTMENT></VOUCHER></ENVELOPE>"),
              "Increase in Tax Liability & Input Tax Credit");
    EXPECT_EQ(read_voucher_tax_adjustment("<ENVELOPE><VOUCHER REMOTEID=\"a\"><TAXADJUSTMENT> </TAXADJUSTMENT>"
                                          "</VOUCHER></ENVELOPE>"),
              std::nullopt);
    EXPECT_EQ(read_voucher_tax_adjustment("<ENVELOPE></ENVELOPE>"), std::nullopt);
    // The key lets natures be compared despite case, blanks and punctuation: the ampersand in one
    // and the comma in the other both drop out, leaving the same run of letters.
    EXPECT_EQ(nature_key("Increase in Tax Liability & Input Tax Credit"),
              nature_key("INCREASE IN TAX LIABILITY, INPUT TAX CREDIT"));
    // Letters outside ASCII must survive the stripping. Dropping é as if it were punctuation would
    // give dcreaseintax.
    EXPECT_EQ(nature_key("Décrease-in Tax"), "décreaseintax");
}

// A valid journal written the way a caller might type it, with a lower-case ledger and nature and
// blanks around the narration, so the tests can tell whether TallyPrime's own spelling and the
// trimmed text are what gets sent. Both sides come to 180, which is 18% of 1000, so no finding
// stops it.
RecordJournalInput igst_journal(std::optional<StatAdjustmentInput> adjustment =
                                    StatAdjustmentInput{"increase in input tax credit", std::nullopt}) {
    return RecordJournalInput{"ACME Traders",
                              "20240601",
                              " Input credit for June ",
                              {{"input igst", "dr", 180, 18, 1000}, {"Initech Supplies", "cr", 180, {}, {}}},
                              std::move(adjustment)};
}

std::vector<fakes::FakeCompany> companies_with_units(std::vector<fakes::FakeTaxUnit> units) {
    auto companies = posting_companies();
    companies.front().tax_units = std::move(units);
    return companies;
}

// GoogleTest builds a new fixture object for each test, so vouchers, scripted answers and request
// counts do not carry over from one test to the next.
class JournalRecording : public ::testing::Test {
  protected:
    JournalOutcome record(const RecordJournalInput& input) {
        return record_journal(double_.tally.connection("ACME Traders"), "ACME Traders", input,
                              double_.tally.harness.runtime);
    }

    PostingDouble double_;
};

TEST_F(JournalRecording, AGstJournalWithItsStatAdjustmentIsVerified) {
    const std::size_t vouchers_before = double_.acme().vouchers.size();
    const JournalOutcome outcome = record(igst_journal());
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.books_may_have_changed);
    // This copy has to stay in scope: journal below is a reference into its vouchers.
    const fakes::FakeCompany acme = double_.acme();
    ASSERT_EQ(acme.vouchers.size(), vouchers_before + 1);
    const fakes::FakeVoucher& journal = acme.vouchers.back();
    const std::string master_id = std::to_string(journal.master_id);
    // The total is one side of the journal, 180.00, not the 360.00 of both lines added up. The
    // nature comes back in TallyPrime's spelling though the input was lower case.
    EXPECT_EQ(*outcome.result,
              (RecordJournalResult{master_id, journal.voucher_number, "20240601", 180.0,
                                   "Increase in Input Tax Credit", true,
                                   "Recorded Journal " + journal.voucher_number.value_or("") + " for 180.00 on "
                                   "20240601 (MasterID " + master_id +
                                   "), stat adjustment: Increase in Input Tax Credit"}));
    EXPECT_EQ(journal.voucher_type_name, "Journal");
    EXPECT_EQ(journal.narration, "Input credit for June");
    EXPECT_EQ(journal.tax_adjustment, "Increase in Input Tax Credit");
    EXPECT_EQ(journal.gst_additional_details, std::nullopt);
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].ledger_name, "Input IGST");
    EXPECT_EQ(journal.entries[0].amount, "-180.00");
    EXPECT_EQ(journal.entries[0].fields,
              (std::map<std::string, std::string>{
                  {"GSTASSESSABLEVALUE", "-1000.00"}, {"GSTTAXRATE", "18"}, {"VATEXPAMOUNT", "-180.00"}}));
    EXPECT_EQ(journal.entries[1].ledger_name, "Initech Supplies");
    EXPECT_EQ(journal.entries[1].amount, "180.00");
    EXPECT_EQ(double_.count_requests("JournalStat"), 1u);
    EXPECT_TRUE(double_.tally.model.unanswered_requests().empty());
}

// With no GST figures and no adjustment, neither the tax units nor the stat data are needed, so
// both counts at the end must be zero. The input also shows that debit and credit are accepted
// written out, as dr and cr are elsewhere.
TEST_F(JournalRecording, APlainJournalNeedsNoRegistrationAndNoStatRead) {
    const JournalOutcome outcome = record(RecordJournalInput{
        "ACME Traders", "20240602", std::nullopt,
        {{"rent", "debit", 1000, {}, {}}, {"HDFC BANK", "credit", 1000, {}, {}}}, std::nullopt});
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    const fakes::FakeVoucher journal = double_.acme().vouchers.back();
    EXPECT_EQ(outcome.result->message, "Recorded Journal " + journal.voucher_number.value_or("") +
                                           " for 1000.00 on 20240602 (MasterID " +
                                           std::to_string(journal.master_id) + ")");
    EXPECT_TRUE(outcome.result->verified);
    EXPECT_EQ(outcome.result->tax_adjustment, std::nullopt);
    EXPECT_EQ(journal.entries[0].ledger_name, "Rent");
    EXPECT_EQ(journal.entries[1].ledger_name, "HDFC Bank");
    EXPECT_EQ(journal.tax_adjustment, std::nullopt);
    EXPECT_EQ(double_.count_requests("JournalTaxUnits"), 0u);
    EXPECT_EQ(double_.count_requests("JournalStat"), 0u);
}

TEST_F(JournalRecording, FindingsStopItBeforeTheImport) {
    struct Case {
        RecordJournalInput input;
        std::string error;
    };
    // The second case has an unknown ledger, Petty Cash, yet reports just the arithmetic: ledger
    // checks come after the checks that need nothing but the input. In the third case 18% of
    // 100.00 does equal 18, so the ledger findings appear. Findings of one stage are joined by a
    // blank, as the first case shows with its three.
    const Case cases[] = {
        {RecordJournalInput{"ACME Traders", "x", std::nullopt, {{"Rent", "dr", 5, {}, {}}}, std::nullopt},
         "date must be YYYYMMDD, got: x A journal needs at least two lines. Debits 5.00 and credits 0.00 "
         "must be equal."},
        {RecordJournalInput{"ACME Traders", "20240601", std::nullopt,
                            {{"Petty Cash", "dr", 5, {}, {}}, {"Rent", "cr", 5, 18, 100}}, std::nullopt},
         "Line 2 (Rent): 18% of 100.00 is 18.00, not 5.00."},
        {RecordJournalInput{"ACME Traders", "20240601", std::nullopt,
                            {{"Petty Cash", "dr", 18, {}, {}}, {"Rent", "cr", 18, 18, 100}}, std::nullopt},
         "No ledger named Petty Cash in Tally. Rent is not a GST ledger: drop gstRate and taxableValue."},
    };
    for (const Case& test : cases) {
        const JournalOutcome outcome = record(test.input);
        EXPECT_EQ(outcome.result.error(), test.error);
        EXPECT_FALSE(outcome.books_may_have_changed);
    }
    EXPECT_EQ(double_.count_requests("Import Data"), 0u);
}

TEST_F(JournalRecording, ImportAnswersAreJudged) {
    // One voucher created, no errors, no MasterID. Without the id the journal cannot be read back,
    // so the result is an error, but the flag must say the books changed or a caller would keep
    // stale caches.
    double_.answer_next_import(import_answer(1, 0, 0));
    JournalOutcome outcome = record(igst_journal());
    EXPECT_EQ(outcome.result.error(), "Tally created the Journal but did not return its MasterID");
    EXPECT_TRUE(outcome.books_may_have_changed);

    // Nothing created and one error: the line error becomes part of the message, and the flag
    // stays false because nothing was written.
    double_.answer_next_import(import_answer(0, 0, 1, {"Ledger 'Input IGST' is locked!"}));
    outcome = record(igst_journal());
    EXPECT_EQ(outcome.result.error(), "Tally did not create the Journal: Ledger 'Input IGST' is locked!");
    EXPECT_FALSE(outcome.books_may_have_changed);

    // Created, though TallyPrime also reported a line error: refused, but the books changed.
    double_.answer_next_import(import_answer(1, 0, 1, {"Narration too long"}, "77"));
    outcome = record(igst_journal());
    EXPECT_EQ(outcome.result.error(), "Tally did not create the Journal: Narration too long");
    EXPECT_TRUE(outcome.books_may_have_changed);
}

TEST_F(JournalRecording, AReadBackThatDiffersLeavesItUnverified) {
    // The answer names P-9 (MasterID 50, with blanks around it), which is not the journal sent.
    double_.answer_next_import(import_answer(1, 0, 0, {}, " 50 "));
    const JournalOutcome outcome = record(igst_journal());
    // A failed read-back is not a failed posting: the voucher counts as recorded, and verified
    // carries the doubt. An error here could lead a caller to post it again.
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->master_id, "50");
    EXPECT_FALSE(outcome.result->verified);
    // Number and adjustment come from the voucher that was read, P-9, which has no adjustment. The
    // message still names the adjustment that was sent.
    EXPECT_EQ(outcome.result->voucher_number, "P-9");
    EXPECT_EQ(outcome.result->tax_adjustment, std::nullopt);
    EXPECT_EQ(outcome.result->message,
              "Recorded Journal P-9 for 180.00 on 20240601 (MasterID 50), stat adjustment: Increase in "
              "Input Tax Credit. Could not read it back to verify; check Tally.");
}

// Builds its own double instead of using the fixture, because the voucher to be read back must be
// in the company before the double takes the companies over.
TEST(JournalRecordingReadBack, AnAmountACentOffIsNotVerified) {
    auto companies = posting_companies();
    fakes::FakeVoucher posted;
    posted.guid = "fake-journal";
    posted.voucher_type_name = "Journal";
    posted.date = "20240601";
    posted.voucher_number = "J-1";
    // Both sides are 0.01 more than the 180.00 sent, so this voucher balances and has the right
    // ledgers; the amounts are what differs.
    posted.entries = {{"Input IGST", "-180.01"}, {"Initech Supplies", "180.01"}};
    posted.master_id = 900;
    posted.tax_adjustment = "Increase in Input Tax Credit";
    companies.front().vouchers.push_back(posted);
    PostingDouble double_(std::move(companies));
    // Pairs with the master_id above: the answer claims 900 was created, which steers the
    // read-back to the voucher planted here.
    double_.answer_next_import(import_answer(1, 0, 0, {}, "900"));
    const JournalOutcome outcome = record_journal(double_.tally.connection("ACME Traders"), "ACME Traders",
                                                  igst_journal(), double_.tally.harness.runtime);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_FALSE(outcome.result->verified);
    EXPECT_EQ(outcome.result->voucher_number, "J-1");
    EXPECT_EQ(outcome.result->tax_adjustment, "Increase in Input Tax Credit");
    EXPECT_TRUE(outcome.result->message.ends_with(
        "stat adjustment: Increase in Input Tax Credit. Could not read it back to verify; check Tally."));
}

TEST(JournalRecordingRegistrations, AStatAdjustmentNeedsOneRegistration) {
    const fakes::FakeTaxUnit karnataka{"Karnataka", "29AAACA1234A1Z5", "Karnataka"};
    const fakes::FakeTaxUnit maharashtra{"Maharashtra", "27AAACA1234A1Z9", "Maharashtra"};
    const fakes::FakeTaxUnit no_gstin{"Goa", "", "Goa"};
    const std::pair<std::vector<fakes::FakeTaxUnit>, std::string> cases[] = {
        {{no_gstin},
         "Input IGST is a GST ledger: give gstRate and taxableValue. The company has no GST registration "
         "with a GSTIN, so Tally has no stat adjustment natures. Add the GSTIN in Tally first."},
        {{karnataka, maharashtra},
         "Input IGST is a GST ledger: give gstRate and taxableValue. The company has more than one GST "
         "registration (Karnataka, Maharashtra); stat adjustments for several registrations are not "
         "supported yet."},
    };
    // Taking the rate and taxable value off the GST line adds a ledger finding to the registration
    // one. Both must show in the error, so a registration problem does not hide the rest.
    RecordJournalInput input = igst_journal();
    input.lines[0].gst_rate.reset();
    input.lines[0].taxable_value.reset();
    for (const auto& [units, error] : cases) {
        PostingDouble double_(companies_with_units(units));
        const JournalOutcome outcome = record_journal(double_.tally.connection("ACME Traders"),
                                                      "ACME Traders", input, double_.tally.harness.runtime);
        EXPECT_EQ(outcome.result.error(), error);
        EXPECT_EQ(double_.count_requests("Import Data"), 0u);
    }
    // With one registration nothing in the input has to name it; it is picked from the company.
    // This journal has its GST figures again, as igst_journal() is called afresh.
    PostingDouble double_(companies_with_units({karnataka}));
    const JournalOutcome outcome = record_journal(double_.tally.connection("ACME Traders"), "ACME Traders",
                                                  igst_journal(), double_.tally.harness.runtime);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.result->verified);
    std::string sent;
    // Other requests are in the list as well, so the import is found by its TALLYREQUEST; if there
    // were several, the last would be kept.
    for (const auto& request : double_.tally.fake->requests()) {
        if (request.element_text("TALLYREQUEST").value_or("") == "Import Data") {
            sent = request.text.value_or("");
        }
    }
    EXPECT_NE(sent.find("<GSTREGISTRATION TAXTYPE=\"GST\" TAXREGISTRATION=\"29AAACA1234A1Z5\">Karnataka"
                        "</GSTREGISTRATION><CMPGSTIN>29AAACA1234A1Z5</CMPGSTIN>"),
              std::string::npos)
        << sent;
}

}  // namespace
}  // namespace zorvane::posting
