// The checks of a Journal voucher: the input's own findings as one table (every message, in
// order), the natures of a stat adjustment, the GST registrations TallyPrime answers, and the
// ledgers and registrations as the double's company holds them.
#include "src/posting/journal_checks.h"

#include <gtest/gtest.h>

#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// An absent rate or taxable value differs from 0: leaving both out makes an ordinary line, while a
// given 0 is refused.
JournalLineInput line(std::string ledger, std::string side, double amount,
                      std::optional<double> rate = std::nullopt,
                      std::optional<double> taxable = std::nullopt) {
    return JournalLineInput{std::move(ledger), std::move(side), amount, rate, taxable};
}

// The date comes last, so a test that changes only the date passes std::nullopt for the
// adjustment.
RecordJournalInput journal(std::vector<JournalLineInput> lines,
                           std::optional<StatAdjustmentInput> adjustment = std::nullopt,
                           std::string date = "20240601") {
    return RecordJournalInput{"ACME Traders", std::move(date), std::nullopt, std::move(lines),
                              std::move(adjustment)};
}

// Gives an accepted journal an empty list, so good and bad input can be compared with the expected
// messages in the same way.
std::vector<std::string> findings(const RecordJournalInput& input) {
    const auto validated = validate_journal_lines(input);
    return validated ? std::vector<std::string>{} : validated.error();
}

TEST(JournalValidation, EveryFindingInOrder) {
    // Written out instead of joined from the code's table, so a changed spelling or order fails
    // the test. An unknown nature such as Refund is reported alone, without a word on the
    // additional nature given beside it.
    const std::string natures =
        "Decrease in Tax Liability; Increase in Input Tax Credit; Increase in Tax Liability; "
        "Increase in Tax Liability & Input Tax Credit; Opening Balance; Reversal of Input Tax Credit";
    // An additional nature goes with the combined nature only, and there it is required: Opening
    // Balance with one is refused, and so is the combined nature with a blank one.
    const std::string additional =
        "Import of Services; Purchase from Unregistered Dealer; Purchase Under Reverse Charge from "
        "Registered Dealer";
    struct Case {
        const char* name;
        RecordJournalInput input;
        // Whole lists are compared, so an extra, missing or misplaced message fails the row. The
        // date comes first, then the number of lines, then the lines in turn, then the totals.
        // Empty means the journal is accepted.
        std::vector<std::string> expected;
    };
    // Totals are compared in cents: 100.004 counts as 100.00 and balances, 100.01 does not. A line
    // with an unreadable side still counts as a debit, so Dr. gives debits of 100.00; the
    // message's two dots are the input's and the sentence's. Two infinite totals must not pass as
    // equal. For GST, 18% of 1000 is 180.00, and 180.04 is accepted while 180.06 is not, so a few
    // cents are tolerated. A rate or taxable value out of range brings that message alone, without
    // the arithmetic one.
    const Case cases[] = {
        {"balanced", journal({line("Rent", "dr", 100), line("HDFC Bank", "cr", 100)}), {}},
        {"a side of Dr. and a credit a cent off",
         journal({line("Rent", "Dr.", 100), line("HDFC Bank", "cr", 100.01)}),
         {"Line 1 side must be debit or credit, not dr..",
          "Debits 100.00 and credits 100.01 must be equal."}},
        {"half a cent rounds away",
         journal({line("Rent", " Debit ", 100), line("HDFC Bank", "CREDIT", 100.004)}), {}},
        {"an empty side and a blank ledger",
         journal({line("  ", "", 5), line("HDFC Bank", "cr", 5)}),
         {"Line 1 has no ledger.", "Line 1 side must be debit or credit, not ."}},
        {"one line", journal({line("Rent", "dr", 50)}),
         {"A journal needs at least two lines.", "Debits 50.00 and credits 0.00 must be equal."}},
        {"no lines and a bad date", journal({}, std::nullopt, "2024-06-01"),
         {"date must be YYYYMMDD, got: 2024-06-01", "A journal needs at least two lines."}},
        {"zero and negative amounts",
         journal({line("Rent", "dr", 0), line("HDFC Bank", "cr", -5)}),
         {"Line 1 (Rent) amount must be greater than 0.",
          "Line 2 (HDFC Bank) amount must be greater than 0.",
          "Debits 0.00 and credits -5.00 must be equal."}},
        {"amounts too large to add up never balance",
         journal({line("Rent", "dr", 1e308), line("HDFC Bank", "cr", 1e308)}),
         {"Debits inf and credits inf must be equal."}},
        {"rate 40 is accepted",
         journal({line("Input IGST", "dr", 400, 40, 1000), line("HDFC Bank", "cr", 400)}), {}},
        {"rate 40.01 and rate 0 are not",
         journal({line("Input IGST", "dr", 400, 40.01, 1000), line("Input IGST", "dr", 1, 0, 1000),
                  line("HDFC Bank", "cr", 401)}),
         {"Line 1 (Input IGST) needs a GST rate between 0 and 40 and a taxable value above 0.",
          "Line 2 (Input IGST) needs a GST rate between 0 and 40 and a taxable value above 0."}},
        {"a taxable value of 0",
         journal({line("Input IGST", "dr", 1, 18, 0), line("HDFC Bank", "cr", 1)}),
         {"Line 1 (Input IGST) needs a GST rate between 0 and 40 and a taxable value above 0."}},
        {"18% of 1000 against 180.04",
         journal({line("Input IGST", "dr", 180.04, 18, 1000), line("HDFC Bank", "cr", 180.04)}), {}},
        {"18% of 1000 against 180.06",
         journal({line("Input IGST", "dr", 180.06, 18, 1000), line("HDFC Bank", "cr", 180.06)}),
         {"Line 1 (Input IGST): 18% of 1000.00 is 180.00, not 180.06."}},
        {"a rate in its shortest form",
         journal({line("Input IGST", "dr", 30, 2.5, 1000), line("HDFC Bank", "cr", 30)}),
         {"Line 1 (Input IGST): 2.5% of 1000.00 is 25.00, not 30.00."}},
        {"a rate without a taxable value",
         journal({line("Input IGST", "dr", 18, 18), line("HDFC Bank", "cr", 18, std::nullopt, 100)}),
         {"Line 1 (Input IGST) needs both gstRate and taxableValue, or neither.",
          "Line 2 (HDFC Bank) needs both gstRate and taxableValue, or neither."}},
        {"an unknown nature",
         journal({line("Rent", "dr", 1), line("HDFC Bank", "cr", 1)},
                 StatAdjustmentInput{"Refund", "Import of Services"}),
         {"Nature of adjustment must be one of: " + natures + "."}},
        {"an additional nature with another nature",
         journal({line("Rent", "dr", 1), line("HDFC Bank", "cr", 1)},
                 StatAdjustmentInput{"opening balance", "Import of Services"}),
         {"An additional nature is only supported with Increase in Tax Liability & Input Tax "
          "Credit."}},
        {"an unknown additional nature",
         journal({line("Rent", "dr", 1), line("HDFC Bank", "cr", 1)},
                 StatAdjustmentInput{"Increase in Tax Liability & Input Tax Credit", "Export"}),
         {"Additional nature must be one of: " + additional + "."}},
        {"the combined nature with a blank additional nature",
         journal({line("Rent", "dr", 1), line("HDFC Bank", "cr", 1)},
                 StatAdjustmentInput{"increase in tax liability and input tax credit", " "}),
         {"Increase in Tax Liability & Input Tax Credit needs an additional nature: " + additional +
          "."}},
    };
    for (const Case& test : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
        // failed.
        EXPECT_EQ(findings(test.input), test.expected) << test.name;
    }
}

TEST(JournalValidation, TheValidatedJournalKeepsRoundedFiguresAndCanonicalNatures) {
    // The amounts are chosen to round in both directions: 180.004 down to 180.00, which then
    // balances the credit of 180, and 1000.006 up to 1000.01. 18% of 1000.01 is 180.0018, close
    // enough to 180.00 to pass.
    const auto validated = validate_journal_lines(
        journal({line(" Input IGST ", "DR", 180.004, 18, 1000.006), line("Initech Supplies", "cr", 180)},
                StatAdjustmentInput{" INCREASE IN TAX LIABILITY and INPUT TAX CREDIT ",
                                    " import of services "},
                " 20240601 "));
    ASSERT_TRUE(validated.has_value()) << ::testing::PrintToString(validated.error());
    // The spaces around the date are gone, so the stored value is the bare eight digits.
    EXPECT_EQ(validated->date, "20240601");
    // The input had other capitals, outer spaces and the word and; what is kept is the table's
    // spelling with its ampersand.
    EXPECT_EQ(validated->nature, "Increase in Tax Liability & Input Tax Credit");
    EXPECT_EQ(validated->additional_nature, "Import of Services");
    ASSERT_EQ(validated->lines.size(), 2u);
    // The first flag marks a debit, the second a line with GST figures. The ledger name is trimmed
    // but keeps its own capitals.
    EXPECT_EQ(validated->lines[0], (ValidatedJournalLine{"Input IGST", true, 180.0, true, 18.0, 1000.01}));
    // A line without GST figures stores zeros, so the flag, not the rate, tells whether figures
    // were given.
    EXPECT_EQ(validated->lines[1], (ValidatedJournalLine{"Initech Supplies", false, 180.0, false, 0.0, 0.0}));
}

TEST(JournalValidation, NaturesMatchTheirTable) {
    // Capitals and outer spaces do not matter, but the word and stands for the ampersand only in
    // lower case: AND finds nothing even though the rest of the text fits. Increase in Tax
    // Liability must match itself and not the longer nature that begins with the same words.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" opening balance ", "Opening Balance"},
        {"Increase in Tax Liability & Input Tax Credit", "Increase in Tax Liability & Input Tax Credit"},
        {"increase in tax liability and input tax credit", "Increase in Tax Liability & Input Tax Credit"},
        {"Increase in Tax Liability AND Input Tax Credit", std::nullopt},
        {"Increase in Tax Liability", "Increase in Tax Liability"},
        // Full Unicode lower case: the capital I with a dot becomes i and a combining dot.
        {"\xC4\xB0ncrease in Input Tax Credit", std::nullopt},
        {"REVERSAL OF INPUT TAX CREDIT", "Reversal of Input Tax Credit"},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(match_adjustment_nature(text, ADJUSTMENT_NATURES), expected) << text;
    }
    // The table is an argument, so the same matching serves the additional natures and again
    // returns the table's spelling.
    EXPECT_EQ(match_adjustment_nature("purchase under reverse charge from registered dealer",
                                      ADDITIONAL_NATURES),
              "Purchase Under Reverse Charge from Registered Dealer");
}

TEST(JournalTaxUnits, OnlyGstUnitsWithAGstinCount) {
    // Five units, two of which count. The tax type is compared without regard to case, so gst
    // passes. A unit with no GSTREGNUMBER, or one holding only a space, is left out, and the TDS
    // unit is left out although it has a number.
    const std::string answer =
        "<ENVELOPE><TAXUNIT NAME=\"Karnataka Registration\" TAXTYPE=\"gst\" RESERVEDNAME=\"\">"
        "<GSTREGNUMBER TYPE=\"String\">29AAACA1234A1Z5</GSTREGNUMBER></TAXUNIT>"
        "<TAXUNIT NAME=\"No GSTIN\" TAXTYPE=\"GST\"><STATENAME>Goa</STATENAME></TAXUNIT>"
        "<TAXUNIT NAME=\"Blank GSTIN\" TAXTYPE=\"GST\"><GSTREGNUMBER> </GSTREGNUMBER></TAXUNIT>"
        "<TAXUNIT NAME=\"TDS Unit\" TAXTYPE=\"TDS\"><GSTREGNUMBER>X</GSTREGNUMBER></TAXUNIT>"
        "<TAXUNIT NAME=\"A &amp; B\" TAXTYPE=\"GST\"><GSTREGNUMBER>27AAACA1234A1Z9</GSTREGNUMBER>"
        "</TAXUNIT></ENVELOPE>";
    // The registrations keep the order of the answer, and the entity in the last name is decoded
    // to a plain ampersand.
    EXPECT_EQ(read_journal_tax_units(answer),
              (std::vector<GstRegistration>{{"Karnataka Registration", "29AAACA1234A1Z5"},
                                            {"A & B", "27AAACA1234A1Z9"}}));
}

// Every ledger built here shares the text Duties & Taxes, even Rent, so only the tax type can make
// one a GST ledger. An empty type means it is not.
masters::LedgerInfo ledger(std::string name, std::string tax_type = "") {
    return masters::LedgerInfo{std::move(name), "Duties & Taxes", std::move(tax_type), false};
}

// The figures need not agree: 18% of 100 is 18, not 10. That arithmetic belongs to
// validate_journal_lines, and the ledger checks below do not repeat it.
ValidatedJournalLine validated(std::string ledger, bool gst) {
    return ValidatedJournalLine{std::move(ledger), true, 10.0, gst, gst ? 18.0 : 0.0, gst ? 100.0 : 0.0};
}

TEST(JournalLedgers, NamesAreComparedInTheirComparisonForm) {
    // One tax type is in lower case and the other in capitals, and both must count as GST.
    const JournalLedgerIndex index(masters::MasterLookup{
        {ledger("Input IGST", "gst"), ledger("R&D Expenses"), ledger("Rent"), ledger("Output IGST", "GST")},
        {},
        {}});
    const std::vector<ValidatedJournalLine> lines{
        validated("input igst", false),        // a GST ledger without figures: only with an adjustment
        validated("R&#38;D EXPENSES", true),   // a numeric reference is found; not a GST ledger
        validated("R&amp;D Expenses", false),  // a named entity is not decoded
        validated("Output&#32;IGST", true),    // found, and a GST line on a GST ledger
        validated("Rent", false),
    };
    // The false says there is no stat adjustment, so the GST ledger without figures draws no
    // message and the empty list of registrations does not matter. A ledger that is found is named
    // as the company spells it, R&D Expenses; one that is not found is named as the input wrote
    // it.
    EXPECT_EQ(resolve_journal_ledgers(index, lines, false, {}),
              (std::vector<std::string>{
                  "R&D Expenses is not a GST ledger: drop gstRate and taxableValue.",
                  "No ledger named R&amp;D Expenses in Tally."}));
    // Compares addresses, not contents: find returns a pointer into the index's own list, here its
    // third ledger, so the result is usable only while the index lives.
    EXPECT_EQ(index.find("  RENT "), &index.index.ledgers[2]);
}

TEST(JournalLedgers, AStatAdjustmentNeedsExactlyOneRegistration) {
    const JournalLedgerIndex index(
        masters::MasterLookup{{ledger("Input IGST", "GST"), ledger("Rent")}, {}, {}});
    // With an adjustment, the GST ledger without figures is reported in all three calls below,
    // while Rent never is.
    const std::vector<ValidatedJournalLine> lines{validated("INPUT IGST", false), validated("Rent", false)};
    const std::string gst_message = "Input IGST is a GST ledger: give gstRate and taxableValue.";
    // No registration at all: the ledger's message comes first, then the one about the company.
    EXPECT_EQ(resolve_journal_ledgers(index, lines, true, {}),
              (std::vector<std::string>{
                  gst_message,
                  "The company has no GST registration with a GSTIN, so Tally has no stat adjustment "
                  "natures. Add the GSTIN in Tally first."}));
    // A single registration adds no message, which leaves the ledger's own.
    EXPECT_EQ(resolve_journal_ledgers(index, lines, true, {{"Karnataka", "29A"}}),
              std::vector<std::string>{gst_message});
    // With two, both names are listed in the order given, so the user can see which registrations
    // are meant.
    EXPECT_EQ(resolve_journal_ledgers(index, lines, true, {{"Karnataka", "29A"}, {"Maharashtra", "27A"}}),
              (std::vector<std::string>{
                  gst_message,
                  "The company has more than one GST registration (Karnataka, Maharashtra); stat "
                  "adjustments for several registrations are not supported yet."}));
}

class JournalCheck : public ::testing::Test {
  protected:
    // Two layers of result: the outer error means that Tally could not be read, while the inner
    // list holds what is wrong with the journal and is empty when it is in order.
    std::expected<std::vector<std::string>, std::string> check(const RecordJournalInput& input) {
        return check_journal(double_.tally.connection("ACME Traders"), "ACME Traders", input,
                             double_.tally.harness.runtime);
    }

    // GoogleTest builds a new fixture object for each test, so the request counts start from zero.
    PostingDouble double_;
};

TEST_F(JournalCheck, FindingsOfTheInputAskNothingOfTally) {
    const auto found = check(journal({line("Rent", "Dr.", 100), line("HDFC Bank", "cr", 100.01)}));
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, (std::vector<std::string>{"Line 1 side must be debit or credit, not dr..",
                                                "Debits 100.00 and credits 100.01 must be equal."}));
    // Faulty input ends the check before the first request, so these findings can be given even
    // when Tally is not running.
    EXPECT_TRUE(double_.tally.fake->requests().empty());
}

TEST_F(JournalCheck, TheRegistrationsAreReadOnlyForAStatAdjustment) {
    // The line on input igst has no GST figures, which is allowed as long as there is no stat
    // adjustment.
    const auto plain = check(journal({line("input igst", "dr", 180), line("Initech Supplies", "cr", 180)}));
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_TRUE(plain->empty()) << ::testing::PrintToString(*plain);
    EXPECT_EQ(double_.count_requests("JournalTaxUnits"), 0u);

    // The same lines with an adjustment. Now the missing figures are a finding, and the
    // registrations have to be read.
    const auto adjusted = check(journal({line("input igst", "dr", 180), line("Initech Supplies", "cr", 180)},
                                        StatAdjustmentInput{"increase in input tax credit", std::nullopt}));
    ASSERT_TRUE(adjusted.has_value()) << adjusted.error();
    EXPECT_EQ(*adjusted,
              std::vector<std::string>{"Input IGST is a GST ledger: give gstRate and taxableValue."});
    // The count covers both checks, so the single request belongs to the second.
    EXPECT_EQ(double_.count_requests("JournalTaxUnits"), 1u);
    // Shows that the double knew every request it was sent, so the findings do not rest on a query
    // it could not answer.
    EXPECT_TRUE(double_.tally.model.unanswered_requests().empty());
}

TEST_F(JournalCheck, AFailedReadEndsTheCheck) {
    // The double stops before the check, and the journal itself is valid, so the check gets as far
    // as asking Tally and fails there.
    double_.tally.fake->stop();
    const auto found = check(journal({line("Rent", "dr", 1), line("HDFC Bank", "cr", 1)}));
    // The failure must come back as an error, not as an empty list, which would read as a journal
    // in order.
    ASSERT_FALSE(found.has_value());
    EXPECT_FALSE(found.error().empty());
}

}  // namespace
}  // namespace zorvane::posting
