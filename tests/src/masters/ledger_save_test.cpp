// The ledger save: the GST checks and their messages in order, the save plan, the LEDGER
// body byte for byte, the read-back comparison, and whole saves against the double
// (honoured, and the ways TallyPrime ignores, refuses or quietly changes an import).
#include "src/masters/ledger_save.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "src/masters/ledger_save_plan.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

using records::GstRateHead;
using records::LedgerGstSettings;
using records::LedgerSettings;

// A valid input from which the tests change one thing at a time. Both cesses are filled in because
// a taxable ledger is refused without them.
LedgerGstInput taxable(std::optional<double> rate = 18.0) {
    LedgerGstInput gst;
    gst.applicable_from = "20240401";
    gst.type_of_supply = "Services";
    gst.taxability = "Taxable";
    gst.rate = rate;
    gst.cess = CessInput{"Not Applicable", std::nullopt};
    gst.state_cess = CessInput{"Not Applicable", std::nullopt};
    return gst;
}

// Valid input becomes "ok", so one string comparison covers both outcomes.
std::string outcome(const LedgerGstInput& gst) {
    const auto valid = validate_ledger_gst(gst);
    return valid ? "ok" : valid.error();
}

TEST(LedgerGstValidation, EachCheckAndItsMessageInOrder) {
    // `change` spoils a fresh valid input, so a row's expected message comes from its own change
    // and no row affects the next.
    struct Case {
        std::string what;
        std::function<void(LedgerGstInput&)> change;
        std::string expected;
    };
    // Where two fields are wrong, the earlier check answers: date before supply, HSN code before
    // rate, missing rate before missing cess, cess before state cess. The texts quote input
    // differently: the date and the cess valuation as typed, spaces included, the supply and the
    // taxability trimmed and lower-cased, the code trimmed. The rate is tested before rounding, so
    // 40.0004 fails although it would round to 40.
    const Case cases[] = {
        {"date", [](auto& g) { g.applicable_from = " 2024-04-01"; },
         "gst.applicableFrom must be YYYYMMDD, got:  2024-04-01"},
        {"date first", [](auto& g) { g.applicable_from = "x"; g.type_of_supply = "x"; },
         "gst.applicableFrom must be YYYYMMDD, got: x"},
        {"supply", [](auto& g) { g.type_of_supply = " Good "; },
         "gst.typeOfSupply must be Goods or Services, not good"},
        {"supply empty", [](auto& g) { g.type_of_supply = ""; },
         "gst.typeOfSupply must be Goods or Services, not "},
        {"supply caps", [](auto& g) { g.type_of_supply = "  GOODS "; }, "ok"},
        {"taxability", [](auto& g) { g.taxability = "Zero Rated"; },
         "gst.taxability must be Taxable, Exempt or Nil Rated, not zero rated"},
        {"hsn three", [](auto& g) { g.hsn_sac = "123"; }, "gst.hsnSac must be 4 to 8 digits, not 123"},
        {"hsn nine", [](auto& g) { g.hsn_sac = " 123456789 "; },
         "gst.hsnSac must be 4 to 8 digits, not 123456789"},
        {"hsn letter", [](auto& g) { g.hsn_sac = "99a2"; }, "gst.hsnSac must be 4 to 8 digits, not 99a2"},
        {"hsn before rate", [](auto& g) { g.hsn_sac = "1"; g.rate.reset(); },
         "gst.hsnSac must be 4 to 8 digits, not 1"},
        {"no rate before cess", [](auto& g) { g.rate.reset(); g.cess.reset(); },
         "gst.rate is required when taxability is Taxable"},
        {"rate 40", [](auto& g) { g.rate = 40.0; }, "ok"},
        {"rate 41", [](auto& g) { g.rate = 41.0; }, "gst.rate must be between 0 and 40, not 41"},
        {"rate before rounding", [](auto& g) { g.rate = 40.0004; },
         "gst.rate must be between 0 and 40, not 40.0004"},
        {"rate below", [](auto& g) { g.rate = -1.0; }, "gst.rate must be between 0 and 40, not -1"},
        {"state cess missing", [](auto& g) { g.state_cess.reset(); },
         "gst.cess and gst.stateCess are required when taxability is Taxable. Take them from a "
         "similar ledger or the company GST details, or ask the user."},
        {"cess rate missing", [](auto& g) { g.cess = CessInput{"based on value", std::nullopt}; },
         "gst.cess.rate is required with Based on Value"},
        {"cess 400", [](auto& g) { g.cess = CessInput{"Based on Value", 400.0}; }, "ok"},
        {"cess 400.5", [](auto& g) { g.cess = CessInput{"Based on Value", 400.5}; },
         "gst.cess.rate must be between 0 and 400, not 400.5"},
        {"state cess kind",
         [](auto& g) { g.state_cess = CessInput{" Specific Rate ", 2.0}; },
         "gst.stateCess.valuation must be Not Applicable or Based on Value, not  Specific Rate . "
         "For other cess types, set the ledger in Tally."},
        {"cess before state cess",
         [](auto& g) {
             // Both valuations are wrong, and the message must name the cess.
             g.cess = CessInput{"x", std::nullopt};
             g.state_cess = CessInput{"y", std::nullopt};
         },
         "gst.cess.valuation must be Not Applicable or Based on Value, not x. For other cess "
         "types, set the ledger in Tally."},
        {"exempt ignores rate and cess",
         [](auto& g) {
             // Under Taxable each of these would be refused: 99 is above 40, the cess is missing
             // and "nonsense" is no valuation. With Exempt they are ignored.
             g.taxability = "exempt";
             g.rate = 99.0;
             g.cess.reset();
             g.state_cess = CessInput{"nonsense", std::nullopt};
         },
         "ok"},
    };
    for (const Case& c : cases) {
        LedgerGstInput gst = taxable();
        c.change(gst);
        EXPECT_EQ(outcome(gst), c.expected) << c.what;
    }
}

TEST(LedgerGstValidation, CanonicalValuesAndRounding) {
    // Case, hyphen and the short form "Nil" all lead to the one spelling that is later written to
    // TallyPrime.
    for (const std::string_view spelling : {"Nil", "nil rated", "Nil-Rated", "NIL RATED"}) {
        LedgerGstInput gst = taxable();
        gst.taxability = spelling;
        EXPECT_EQ(validate_ledger_gst(gst)->taxability, "Nil Rated") << spelling;
    }
    // Spaces, letter case and extra decimals are mixed in so that one comparison covers the whole
    // clean-up. For the rate, 12.3456 is 12345.6 thousandths, which rounds to 12.346.
    LedgerGstInput gst = taxable(12.3456);
    gst.applicable_from = " 20240401 ";
    gst.type_of_supply = "goods";
    gst.hsn_sac = " 1234 ";
    gst.description = "  ";
    gst.reverse_charge = true;
    gst.cess = CessInput{"BASED-ON-VALUE", 12.0006};
    // The marker character in front of Not Applicable is accepted and removed, and the rate of 5
    // is dropped because this valuation has none.
    gst.state_cess = CessInput{"\x04 Not Applicable", 5.0};
    const auto valid = validate_ledger_gst(gst);
    ASSERT_TRUE(valid.has_value()) << valid.error();
    EXPECT_EQ(*valid, (ValidatedGst{"20240401", "Goods", "Taxable", "1234", std::nullopt, 12.346,
                                    ValidatedCess{"Based on Value", 12.001},
                                    ValidatedCess{"Not Applicable", std::nullopt}, true}));

    // The same input as Exempt loses its rate and both cesses, while reverse charge stays. A code
    // of blanks counts as none given.
    gst.taxability = "Exempt";
    gst.hsn_sac = "   ";
    gst.description = " Books ";
    EXPECT_EQ(*validate_ledger_gst(gst),
              (ValidatedGst{"20240401", "Goods", "Exempt", std::nullopt, "Books", std::nullopt,
                            std::nullopt, std::nullopt, true}));

    // 0.0625 is exact in binary, so 62.5 thousandths is a true tie and shows the direction: away
    // from zero on both sides. Rounding to even would give 0.062.
    EXPECT_EQ(round_to_thousandths(0.0625), 0.063);
    EXPECT_EQ(round_to_thousandths(-0.0625), -0.063);
    EXPECT_EQ(round_to_thousandths(40.0), 40.0);
}

// Ledgers Rent (Indirect Expenses) and Initech Supplies (Sundry Creditors); groups "Level 1"
// to "Level 16", each under the one before, the first under Indirect Expenses.
MasterLookup plan_lookup() {
    MasterLookup lookup;
    lookup.ledgers = {{"Rent", "Indirect Expenses", "", false},
                      {"Initech Supplies", "Sundry Creditors", "", true}};
    // Names used as keys are lower-cased, here and in `group_parents`, while the parents held as
    // values keep their spelling. A key added with capitals would not be found.
    for (const std::string_view group :
         {"indirect expenses", "purchase accounts", "sundry creditors", "current liabilities"}) {
        lookup.group_names.insert(std::string(group));
    }
    lookup.group_parents["indirect expenses"] = "&#4; Primary";
    lookup.group_parents["sundry creditors"] = "Current Liabilities";
    // Carries the name of the level before, so that Level 1 hangs under Indirect Expenses, Level 2
    // under Level 1, and so on.
    std::string parent = "Indirect Expenses";
    for (int level = 1; level <= 16; ++level) {
        const std::string name = "Level " + std::to_string(level);
        lookup.group_names.insert("level " + std::to_string(level));
        lookup.group_parents["level " + std::to_string(level)] = parent;
        parent = name;
    }
    return lookup;
}

TEST(LedgerSavePlan, EveryProblemInTheOrderFound) {
    const MasterLookup lookup = plan_lookup();
    const ValidatedGst gst = *validate_ledger_gst(taxable());
    const std::string eligibility =
        "GST details are only for ledgers under expense, income, purchase, sales or fixed asset "
        "groups; ";
    // `expected` holds the complete list of problems; an empty one means that the save may go
    // ahead.
    struct Case {
        std::string name;
        std::optional<std::string> parent;
        bool with_gst;
        std::vector<std::string> expected;
    };
    // Problems are collected instead of stopping at the first: Courier under Nowhere with GST gets
    // two. Without a parent the unknown ledger gets one, there being no group to judge. Initech
    // Supplies passes once it moves to purchase accounts, so the new parent counts and not the
    // present one. From Level 15 Indirect Expenses is the 16th name on the way up and is reached;
    // from Level 16 it is the 17th and is not.
    const Case cases[] = {
        {"Courier Charges", std::nullopt, true,
         {"No ledger named Courier Charges; give parent to create it."}},
        {"Courier", "Nowhere", true,
         {"No group named Nowhere in Tally.", eligibility + "Courier is under Nowhere."}},
        {"Courier", "Nowhere", false, {"No group named Nowhere in Tally."}},
        {"Initech Supplies", std::nullopt, true,
         {eligibility + "Initech Supplies is under Sundry Creditors."}},
        {"initech supplies", "purchase accounts", true, {}},
        {"RENT", std::nullopt, false, {"Nothing to change on RENT: give parent or gst."}},
        {"Rent", "Sundry Creditors", false, {}},
        {"Rent", std::nullopt, true, {}},
        {"New", "Level 15", true, {}},
        {"New", "Level 16", true, {eligibility + "New is under Level 16."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_ledger_save(lookup, c.name, c.parent,
                                   c.with_gst ? std::optional(gst) : std::nullopt),
                  c.expected)
            << c.name << " " << c.parent.value_or("-");
    }
    // Fixed Assets is not in the lookup at all, so an eligible group is recognised by its name
    // before any parent is looked up. Sundry Creditors leads to Current Liabilities, and there the
    // walk ends without an eligible group.
    EXPECT_TRUE(is_gst_eligible_parent(lookup, "FIXED ASSETS"));
    EXPECT_FALSE(is_gst_eligible_parent(lookup, "Sundry Creditors"));
}

TEST(LedgerSaveBody, GoldenBodies) {
    ValidatedGst rent = *validate_ledger_gst(taxable());
    // Set after validation, directly on the validated values, so the body writer alone answers for
    // the escaping of the description.
    rent.hsn_sac = "997212";
    rent.description = "Rental <services> & more";
    // The rate of 18 is split in halves of 9 for CGST and SGST/UTGST and given whole for IGST. A
    // Not Applicable cess row has no GSTRATE element. Code and description appear twice, in the
    // GST details and in the HSN details, under the same date.
    EXPECT_EQ(
        ledger_save_body(std::nullopt, rent),
        "<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE><GSTTYPEOFSUPPLY>Services</GSTTYPEOFSUPPLY>"
        "<GSTDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><TAXABILITY>Taxable</TAXABILITY>"
        "<SRCOFGSTDETAILS>Specify Details Here</SRCOFGSTDETAILS>"
        "<ISREVERSECHARGEAPPLICABLE>No</ISREVERSECHARGEAPPLICABLE><HSNCODE>997212</HSNCODE>"
        "<HSN>Rental &lt;services&gt; &amp; more</HSN>"
        "<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
        "Value</GSTRATEVALUATIONTYPE><GSTRATE>9</GSTRATE></RATEDETAILS.LIST>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>SGST/UTGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based "
        "on Value</GSTRATEVALUATIONTYPE><GSTRATE>9</GSTRATE></RATEDETAILS.LIST>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
        "Value</GSTRATEVALUATIONTYPE><GSTRATE>18</GSTRATE></RATEDETAILS.LIST>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>Cess</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>&#4; Not "
        "Applicable</GSTRATEVALUATIONTYPE></RATEDETAILS.LIST>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>State Cess</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>&#4; "
        "Not Applicable</GSTRATEVALUATIONTYPE></RATEDETAILS.LIST>"
        "</STATEWISEDETAILS.LIST></GSTDETAILS.LIST>"
        "<HSNDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><HSNCODE>997212</HSNCODE>"
        "<HSN>Rental &lt;services&gt; &amp; more</HSN><SRCOFHSNDETAILS>Specify Details Here"
        "</SRCOFHSNDETAILS></HSNDETAILS.LIST>");

    // Half of 0.125 is 0.0625, which is written as 0.063 in both halves, while IGST keeps 0.125.
    // The halves are rounded one by one and need not add up to the full rate.
    LedgerGstInput with_cess = taxable(0.125);
    with_cess.cess = CessInput{"Based on Value", 12.0};
    with_cess.reverse_charge = true;
    const std::string body = ledger_save_body("R&D", *validate_ledger_gst(with_cess));
    // The parent comes before the GST elements, with its ampersand escaped.
    EXPECT_TRUE(body.starts_with("<PARENT>R&amp;D</PARENT><GSTAPPLICABLE>")) << body;
    // With neither code nor description, the reverse charge element is followed directly by the
    // state-wise part and no empty HSN element is written.
    EXPECT_NE(body.find("<ISREVERSECHARGEAPPLICABLE>Yes</ISREVERSECHARGEAPPLICABLE>"
                        "<STATEWISEDETAILS.LIST>"),
              std::string::npos);
    EXPECT_NE(body.find("<GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
                        "Value</GSTRATEVALUATIONTYPE><GSTRATE>0.063</GSTRATE>"),
              std::string::npos);
    EXPECT_NE(body.find("<GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
                        "Value</GSTRATEVALUATIONTYPE><GSTRATE>0.125</GSTRATE>"),
              std::string::npos);
    // A cess based on value carries its rate, a whole number being written without decimals; the
    // State Cess row follows in the same shape as before.
    EXPECT_NE(body.find("<GSTRATEDUTYHEAD>Cess</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
                        "Value</GSTRATEVALUATIONTYPE><GSTRATE>12</GSTRATE></RATEDETAILS.LIST>"
                        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>State Cess</GSTRATEDUTYHEAD>"
                        "<GSTRATEVALUATIONTYPE>&#4; Not Applicable"),
              std::string::npos);
    EXPECT_EQ(body.find("HSNDETAILS"), std::string::npos);

    // An exempt ledger has no state-wise part, since there are no rates to give. The description
    // alone is enough for an HSN details block, which then lacks HSNCODE.
    LedgerGstInput exempt = taxable();
    exempt.taxability = "Exempt";
    exempt.description = "Books";
    EXPECT_EQ(
        ledger_save_body(std::nullopt, *validate_ledger_gst(exempt)),
        "<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE><GSTTYPEOFSUPPLY>Services</GSTTYPEOFSUPPLY>"
        "<GSTDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><TAXABILITY>Exempt</TAXABILITY>"
        "<SRCOFGSTDETAILS>Specify Details Here</SRCOFGSTDETAILS>"
        "<ISREVERSECHARGEAPPLICABLE>No</ISREVERSECHARGEAPPLICABLE><HSN>Books</HSN>"
        "</GSTDETAILS.LIST><HSNDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><HSN>Books</HSN>"
        "<SRCOFHSNDETAILS>Specify Details Here</SRCOFHSNDETAILS></HSNDETAILS.LIST>");
    // With no GST asked for, the parent is the whole body, so a move to another group leaves the
    // ledger's GST details unmentioned.
    EXPECT_EQ(ledger_save_body("Indirect Expenses", std::nullopt), "<PARENT>Indirect Expenses</PARENT>");
}

// Rent as read back from TallyPrime. Reading names the duty heads differently from writing: CGST
// comes back as Central Tax and IGST as Integrated Tax. `igst` fills both that row and the overall
// rate, while Central Tax stays at 9.
LedgerSettings held_rent(std::optional<double> igst = 18.0, std::string_view cess = "Not Applicable") {
    LedgerGstSettings gst;
    gst.applicable_from = "20240401";
    gst.rates = {{"Central Tax", "Based on Value", 9.0},
                 {"Integrated Tax", "Based on Value", igst},
                 {"Cess", std::string(cess), std::nullopt},
                 {"State Cess", "Not Applicable", std::nullopt}};
    gst.hsn_sac = "997212";
    gst.rate = igst;
    return LedgerSettings{"Rent", "Indirect Expenses", true, gst};
}

// The comparison gives no value when TallyPrime kept what was asked, otherwise a sentence for the
// user. That sentence tells what TallyPrime holds: when reverse charge was asked for and not kept,
// it still reads "reverse charge No".
TEST(LedgerSaveComparison, WhatTallyKeptAgainstWhatWasAsked) {
    const ValidatedGst asked = *validate_ledger_gst(taxable(18.0));
    const std::string different = "Tally saved different GST details on Rent: reverse charge No, ";
    struct Case {
        std::string what;
        LedgerSettings held;
        ValidatedGst asked;
        std::optional<std::string> expected;
    };
    // This copy and the two after it differ from `asked` in one field each, so a reported
    // difference has one possible cause.
    ValidatedGst with_code = asked;
    with_code.hsn_sac = "998877";
    ValidatedGst with_cess = asked;
    with_cess.cess = ValidatedCess{"Based on Value", 12.0};
    ValidatedGst reverse = asked;
    reverse.reverse_charge = true;
    // The lambda is called on the spot, which allows the input to be altered before it is
    // validated within one initialiser.
    ValidatedGst exempt = *validate_ledger_gst([] {
        LedgerGstInput input = taxable();
        input.taxability = "Exempt";
        return input;
    }());
    // Missing details and a ledger flagged as not applicable are two ways of not having saved GST,
    // and both lead to the same message.
    LedgerSettings no_gst = held_rent();
    no_gst.gst.reset();
    LedgerSettings not_applicable = held_rent();
    not_applicable.gst_applicable = false;
    // 18.0009 is 0.0009 away from 18 and passes, the tolerance being a thousandth. Cess valuations
    // are compared by their letters, so "not-applicable" equals "Not Applicable". The exempt row
    // holds a rate of 5 and a cess valuation of "x" and still agrees, because no rates were asked
    // for.
    const Case cases[] = {
        {"agrees", held_rent(), asked, std::nullopt},
        {"within a thousandth", held_rent(18.0009), asked, std::nullopt},
        {"older rate", held_rent(12.0), asked, different + "HSN/SAC 997212, rate 12%, cess rows as asked"},
        {"no rate held", held_rent(std::nullopt), asked,
         different + "HSN/SAC 997212, rate none, cess rows as asked"},
        {"cess differs", held_rent(), with_cess, different + "HSN/SAC 997212, rate 18%, cess rows different"},
        {"cess valuation by its letters", held_rent(18.0, "not-applicable"), asked, std::nullopt},
        {"reverse charge", held_rent(), reverse, different + "HSN/SAC 997212, rate 18%, cess rows as asked"},
        {"asked code differs", held_rent(), with_code,
         different + "HSN/SAC 997212, rate 18%, cess rows as asked"},
        // A code kept from earlier HSN details is no disagreement when none was asked for.
        {"no code asked", held_rent(), asked, std::nullopt},
        {"exempt looks at reverse charge and code", held_rent(5.0, "x"), exempt, std::nullopt},
        {"no details", no_gst, asked, "Tally did not save GST details on Rent"},
        {"not applicable", not_applicable, asked, "Tally did not save GST details on Rent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_saved_gst(c.held, c.asked), c.expected) << c.what;
    }
}

// One save against a double of its own, with the import behaviour chosen by the mode. The requests
// stay readable afterwards, and the change callback is counted.
struct SaveAgainstTheDouble {
    explicit SaveAgainstTheDouble(fakes::MasterImportMode mode = fakes::MasterImportMode::honour)
        : tally(small_companies(), {.master_import = mode}) {}

    std::expected<SaveLedgerResult, std::string> save(std::string_view name,
                                                      std::optional<std::string> parent,
                                                      std::optional<ValidatedGst> gst) {
        // The callback refers to this object through `this`, so the object must outlive the call.
        return save_ledger_in_tally(tally.connection("ACME Traders"), "ACME Traders", name, parent,
                                    gst, [this] { ++changes; }, tally.harness.runtime);
    }

    // The decoded text of the request the double received at `index`.
    std::string request(std::size_t index) const {
        // An index past the end gives an empty text, so a save that stopped early fails the
        // expectation instead of reading out of bounds.
        const auto requests = tally.fake->requests();
        return index < requests.size() ? requests[index].text.value_or("") : "";
    }

    MastersFakeTally tally;
    // Goes up by one for a save whose import TallyPrime took, even if the read-back then
    // disagrees, and stays 0 when the save stopped earlier or the import was not taken.
    int changes = 0;
};

// An eighth differs from the 18 that Rent already has, so an unchanged rate is noticed, and its
// half needs rounding.
ValidatedGst rent_at_an_eighth() {
    return *validate_ledger_gst(taxable(0.125));
}

TEST(LedgerSaveInTally, CreatesALedgerUnderTheGroupsOwnSpelling) {
    SaveAgainstTheDouble run;
    const auto saved = run.save("Courier Charges", "indirect expenses", std::nullopt);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->action, "created");
    // The parent was typed in lower case; the returned ledger comes from the read-back and so
    // shows the group's own spelling.
    EXPECT_EQ(saved->ledger, (LedgerSettings{"Courier Charges", "Indirect Expenses", false, std::nullopt}));
    // Two exports fetch what the plan needs, the import follows, and the last export reads the
    // ledger back. The other tests rely on this order: request 2 is the import.
    EXPECT_EQ(run.tally.calls(), (std::vector<std::string>{"export post_xml", "export post_xml",
                                                           "import post_xml", "export post_xml"}));
    EXPECT_EQ(run.tally.harness.entries[2].timeout_ms, 30000);
    // A new ledger also gets a NAME.LIST. The parent goes out as typed, which shows that the
    // proper spelling above was not produced by the request.
    EXPECT_NE(run.request(2).find("<LEDGER NAME=\"Courier Charges\" ACTION=\"Create\"><NAME.LIST>"
                                  "<NAME>Courier Charges</NAME></NAME.LIST><PARENT>indirect "
                                  "expenses</PARENT></LEDGER>"),
              std::string::npos)
        << run.request(2);
    EXPECT_EQ(run.changes, 1);
    EXPECT_TRUE(run.tally.model.unanswered_requests().empty());
}

TEST(LedgerSaveInTally, AltersRentsGstAndKeepsItsOlderDetails) {
    SaveAgainstTheDouble run;
    // The leading space and the small letter still find Rent, and the import below must carry the
    // stored spelling.
    const auto saved = run.save(" rent", std::nullopt, rent_at_an_eighth());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->action, "altered");
    const std::string import = run.request(2);
    EXPECT_NE(import.find("<LEDGER NAME=\"Rent\" ACTION=\"Alter\">"), std::string::npos) << import;
    // No parent was given, so none may be sent; otherwise a GST change could also move the ledger.
    EXPECT_EQ(import.find("<PARENT>"), std::string::npos);
    for (const std::string_view row :
         {"<GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on Value"
          "</GSTRATEVALUATIONTYPE><GSTRATE>0.063</GSTRATE>",
          "<GSTRATEDUTYHEAD>SGST/UTGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on Value"
          "</GSTRATEVALUATIONTYPE><GSTRATE>0.063</GSTRATE>",
          "<GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on Value"
          "</GSTRATEVALUATIONTYPE><GSTRATE>0.125</GSTRATE>"}) {
        EXPECT_NE(import.find(row), std::string::npos) << row;
    }
    const std::size_t state_wise = import.find("<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME>");
    EXPECT_NE(state_wise, std::string::npos);
    // The first and the last occurrence are at the same place, so the part exists exactly once.
    // The line before rules out that both searches found nothing.
    EXPECT_EQ(state_wise, import.rfind("<STATEWISEDETAILS.LIST>"));  // one state-wise part

    const LedgerSettings& rent = saved->ledger;
    EXPECT_EQ(rent.parent, "Indirect Expenses");
    ASSERT_TRUE(rent.gst.has_value());
    EXPECT_EQ(rent.gst->rate, 0.125);
    // The read-back carries the rounded half, 0.063, which the comparison accepts against 0.0625
    // because it lies within a thousandth.
    EXPECT_EQ(rent.gst->rates[0], (GstRateHead{"Central Tax", "Based on Value", 0.063}));
    // The code comes from the HSN details of 2017, which the save did not touch.
    EXPECT_EQ(rent.gst->hsn_sac, "997212");
    // Looks into the double's own data, since the returned settings show the details in force and
    // would not reveal lost older ones.
    const auto kept = run.tally.model.company("ACME Traders");
    ASSERT_TRUE(kept.has_value());
    const auto held = std::ranges::find(kept->ledgers, "Rent", &fakes::FakeMaster::name);
    ASSERT_NE(held, kept->ledgers.end());
    // The older details, dated 1 July 2017, must survive beside the new ones: an alteration adds a
    // dated entry and does not replace the history.
    EXPECT_NE(held->gst_xml.find("<APPLICABLEFROM>20170701</APPLICABLEFROM>"), std::string::npos);
    EXPECT_EQ(run.changes, 1);
}

TEST(LedgerSaveInTally, ARateTallyDidNotTakeIsReportedWithWhatItHolds) {
    // In this mode the double accepts the import but keeps the rate it had, so the response alone
    // looks like a success and the read-back is what exposes it.
    SaveAgainstTheDouble run(fakes::MasterImportMode::keep_gst_rate);
    const auto saved = run.save("Rent", std::nullopt, rent_at_an_eighth());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              "Tally saved different GST details on Rent: reverse charge No, HSN/SAC 997212, rate "
              "18%, cess rows as asked");
    // TallyPrime took the import, so what the program cached about the groups is stale.
    EXPECT_EQ(run.changes, 1);
    // The fourth call is the read-back; the save stops there and does not try the import again.
    EXPECT_EQ(run.tally.calls().size(), 4U);
}

TEST(LedgerSaveInTally, RefusedIgnoredAndExceptionalImports) {
    // The opening shared by the two rows in which TallyPrime answers with counts and no line of
    // explanation.
    const std::string counted = "Could not save ledger Rent: Tally reported created=0, altered=0, ";
    struct Case {
        fakes::MasterImportMode mode;
        std::string starts;
        bool advice;
    };
    // A refusal with a reason passes that reason on. An import that changed nothing is told by its
    // zero counts. The advice to look into All Exceptions is added where an exception was counted
    // without a reason.
    const Case cases[] = {
        {fakes::MasterImportMode::reject,
         "Could not save ledger Rent: Ledger 'Rent' could not be imported!", false},
        {fakes::MasterImportMode::ignore,
         counted + "deleted=0, errors=0, exceptions=0. Response: <RESPONSE>", false},
        {fakes::MasterImportMode::exception,
         counted + "deleted=0, errors=0, exceptions=1. Response: <RESPONSE>", true},
    };
    for (const Case& c : cases) {
        SaveAgainstTheDouble run(c.mode);
        // Typed as RENT, but the messages name the ledger as Rent, the spelling found in
        // TallyPrime.
        const auto saved = run.save("RENT", "Indirect Expenses", rent_at_an_eighth());
        ASSERT_FALSE(saved.has_value());
        EXPECT_TRUE(saved.error().starts_with(c.starts)) << saved.error();
        EXPECT_EQ(saved.error().ends_with(
                      " Tally gave no reason. In Tally open Alt+Y, then All Exceptions, to see why."),
                  c.advice)
            << saved.error();
        // Nothing was taken over by TallyPrime, so the cached groups are still right and need no
        // clearing.
        EXPECT_EQ(run.changes, 0);
        EXPECT_EQ(run.tally.calls().size(), 3U);  // no read-back
    }
}

TEST(LedgerSaveInTally, PlanProblemsStopBeforeTheImport) {
    SaveAgainstTheDouble run;
    const auto saved = run.save("Courier", "Nowhere", rent_at_an_eighth());
    ASSERT_FALSE(saved.has_value());
    // The problems of the plan are joined with a space into one error text, in the order in which
    // they were found.
    EXPECT_EQ(saved.error(),
              "No group named Nowhere in Tally. GST details are only for ledgers under expense, "
              "income, purchase, sales or fixed asset groups; Courier is under Nowhere.");
    // The two exports for the plan are the only traffic; the import is never sent.
    EXPECT_EQ(run.tally.calls().size(), 2U);
    EXPECT_EQ(run.changes, 0);

    // The check runs the same plan without saving. Problems are its result and not an error, so
    // the call succeeds and returns them as a list.
    const auto checked = tally_check_ledger_save_blocking(
        run.tally.connection(), "", "Initech Supplies", std::nullopt, rent_at_an_eighth(),
        run.tally.harness.runtime);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    EXPECT_EQ(*checked, (std::vector<std::string>{
                            "GST details are only for ledgers under expense, income, purchase, "
                            "sales or fixed asset groups; Initech Supplies is under Sundry "
                            "Creditors."}));
}

}  // namespace
}  // namespace zorvane::masters
