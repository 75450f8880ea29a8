/*
 * Checks how ledger and group GST settings are read out of Tally XML, first on hand-written
 * strings and then through a fake Tally connection. The string tests go from the tag reader, to
 * the choice of the dated entry in force, to the full GST details, the ledger object and the group
 * chain. Small builders produce the XML fragments, so a case shows just the part that matters to
 * it. The connection tests make two lookups on one fake, so their entry counts are running totals
 * and the order of the calls matters.
 */
#include "src/masters/ledger_settings.h"

#include <gtest/gtest.h>

#include "src/masters/gst_defaults.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

// A blank result counts as no value: after the marks and spaces are removed from "&#4;  &#4;"
// nothing is left, so the answer is nullopt and not an empty string.
TEST(LedgerTagText, FindsTheExactTagDecodesFourEntitiesAndDropsMarks) {
    struct Case {
        std::string_view text;
        std::string_view tag;
        std::optional<std::string> expected;
    };
    // The name must match whole, so PARENTX and HSNCODE do not answer for PARENT and HSN. The
    // first exact tag decides: an empty GSTAPPLICABLE gives nullopt even though a filled one
    // follows. Decoding runs once, so "&amp;lt;" becomes "&lt;" and stops there, while "&quot;"
    // and "&#65;" stay as written.
    const Case cases[] = {
        {"<PARENTX>a</PARENTX><PARENT TYPE=\"String\"> b </PARENT>", "PARENT", "b"},
        {"<HSNCODE>997212</HSNCODE><HSN>Rental &amp; hire</HSN>", "HSN", "Rental & hire"},
        {"<GSTAPPLICABLE/><GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE>", "GSTAPPLICABLE",
         std::nullopt},
        {"<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE>", "GSTAPPLICABLE", "Applicable"},
        {"<X>&amp;lt; &quot;q&quot; &#65;</X>", "X", "&lt; &quot;q&quot; &#65;"},
        {"<X>&#4;  &#4;</X>", "X", std::nullopt},
        {"<X>\x04 kept \x04</X>", "X", "kept"},
        {"<X>no end", "X", std::nullopt},
        {"<X", "X", std::nullopt},
        {"", "X", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ledger_xml_tag_text(c.text, c.tag), c.expected) << c.text;
    }
}

// Builds one dated GST entry. An empty date leaves the APPLICABLEFROM tag out altogether, which is
// how the undated cases are made.
std::string entry(std::string_view date, std::string_view extra = {}) {
    std::string text = "<GSTDETAILS.LIST>";
    if (!date.empty()) {
        text += "<APPLICABLEFROM>" + std::string(date) + "</APPLICABLEFROM>";
    }
    return text + std::string(extra) + "</GSTDETAILS.LIST>";
}

// Position breaks ties only between equal dates. An undated entry loses to a dated one wherever it
// stands, and among undated entries the last is chosen with an empty date.
TEST(LedgerTagText, TheEntryInForceHasTheLatestDateAndTiesGoToTheLaterOne) {
    struct Case {
        std::vector<std::string> entries;
        // Index into entries of the one that must be picked.
        std::size_t chosen;
        std::string date;
    };
    const Case cases[] = {
        {{entry("20240401"), entry("20170701")}, 0, "20240401"},
        {{entry("20170701"), entry("20240401")}, 1, "20240401"},
        {{entry("20240401", "<A/>"), entry("20240401", "<B/>")}, 1, "20240401"},
        {{entry(""), entry("20170701"), entry("")}, 1, "20170701"},
        {{entry(""), entry("")}, 1, ""},
    };
    for (const Case& c : cases) {
        // The views point into the strings of the case, which must outlive them and stay unmoved
        // for the pointer check below.
        const std::vector<std::string_view> views(c.entries.begin(), c.entries.end());
        const auto chosen = read_applicable_from(views);
        ASSERT_TRUE(chosen.has_value());
        // Comparing addresses shows which entry was picked, even where the dates are equal and the
        // text alone would have to tell them apart.
        EXPECT_EQ(chosen->first.data(), views[c.chosen].data()) << c.date;
        EXPECT_EQ(chosen->second, c.date);
    }
    EXPECT_FALSE(read_applicable_from({}).has_value());
}

// An empty head omits the head tag but still writes the rate, giving a row that the reader is
// expected to drop.
std::string rate_row(std::string_view head, std::string_view rate) {
    std::string row = "<RATEDETAILS.LIST>";
    if (!head.empty()) {
        row += "<GSTRATEDUTYHEAD>" + std::string(head) + "</GSTRATEDUTYHEAD>";
    }
    return row + "<GSTRATE>" + std::string(rate) + "</GSTRATE></RATEDETAILS.LIST>";
}

// Mixes values inside the chosen entry with values around it, to show which source wins for each
// field.
TEST(GstDetails, RatesHeadsAndTheEntryInForce) {
    // The 2024 entry is in force, so code 1111 and rate 12 from 2017 must not appear. Its rows sit
    // one level deeper, inside STATEWISEDETAILS.LIST, and must still be found. " 18" reads as
    // 18.0, while "18%", "nan" and "inf" keep their head but lose the rate. The row with no head
    // disappears, leaving five of six.
    const std::string element =
        "<LEDGER NAME=\"X\"><GSTTYPEOFSUPPLY>Goods</GSTTYPEOFSUPPLY>" +
        entry("20170701", "<HSNCODE>1111</HSNCODE>" + rate_row("Integrated Tax", "12")) +
        entry("20240401", "<TAXABILITY>Taxable</TAXABILITY><ISREVERSECHARGEAPPLICABLE>YES"
                          "</ISREVERSECHARGEAPPLICABLE><STATEWISEDETAILS.LIST>" +
                              rate_row("Central Tax", " 18") + rate_row("", "5") +
                              rate_row("State Tax", "18%") + rate_row("Cess", "nan") +
                              rate_row("igst", "inf") + rate_row("Integrated Tax", "18") +
                              "</STATEWISEDETAILS.LIST>") +
        "<HSNDETAILS.LIST><APPLICABLEFROM>20170701</APPLICABLEFROM><HSNCODE>8471</HSNCODE>"
        "<HSN>Computers</HSN></HSNDETAILS.LIST></LEDGER>";
    const auto gst = read_gst_details_xml(element);
    ASSERT_TRUE(gst.has_value());
    EXPECT_EQ(gst->applicable_from, "20240401");
    EXPECT_EQ(gst->type_of_supply, "Goods");
    EXPECT_EQ(gst->taxability, "Taxable");
    EXPECT_EQ(gst->hsn_sac, "8471");  // the chosen entry has none
    EXPECT_EQ(gst->description, "Computers");
    EXPECT_TRUE(gst->reverse_charge);
    EXPECT_EQ(gst->rates, (std::vector<GstRateHead>{{"Central Tax", std::nullopt, 18.0},
                                                    {"State Tax", std::nullopt, std::nullopt},
                                                    {"Cess", std::nullopt, std::nullopt},
                                                    {"igst", std::nullopt, std::nullopt},
                                                    {"Integrated Tax", std::nullopt, 18.0}}));
    // The first integrated-tax row decides, even without a rate.
    EXPECT_EQ(gst->rate, std::nullopt);

    // The entry's own code wins over the one in HSNDETAILS.LIST. The reader also takes a bare
    // fragment with no LEDGER element around it, and "Y" does not count as yes for reverse charge.
    const auto own_code = read_gst_details_xml(
        entry("20240401", "<HSNCODE>9983</HSNCODE><ISREVERSECHARGEAPPLICABLE>Y</ISREVERSECHARGEAPPLICABLE>") +
        "<HSNDETAILS.LIST><HSNCODE>8471</HSNCODE></HSNDETAILS.LIST>");
    ASSERT_TRUE(own_code.has_value());
    EXPECT_EQ(own_code->hsn_sac, "9983");
    EXPECT_FALSE(own_code->reverse_charge);
    // HSN details alone are not enough: without a GSTDETAILS.LIST entry there is no result.
    EXPECT_FALSE(read_gst_details_xml("<LEDGER NAME=\"X\"><HSNDETAILS.LIST/></LEDGER>").has_value());
}

TEST(LedgerSettings, TheObjectRequestIsWrittenByteForByte) {
    // Both the company and the ledger name must be escaped, as a raw "&" or "<" would break the
    // request XML.
    EXPECT_EQ(ledger_object_request("A&B", "Rent <Office>"),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
              "<TYPE>Object</TYPE><SUBTYPE>Ledger</SUBTYPE><ID TYPE=\"Name\">Rent &lt;Office&gt;"
              "</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML"
              "</SVEXPORTFORMAT><SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY></STATICVARIABLES>"
              "<FETCHLIST><FETCH>Name</FETCH><FETCH>Parent</FETCH><FETCH>GSTApplicable</FETCH>"
              "<FETCH>GSTTypeOfSupply</FETCH><FETCH>GSTDetails</FETCH><FETCH>HSNDetails</FETCH>"
              "</FETCHLIST></DESC></BODY></ENVELOPE>");
    // With no company name the whole tag is left out, not sent empty.
    EXPECT_EQ(ledger_object_request("", "Rent").find("SVCURRENTCOMPANY"), std::string::npos);
    const auto not_applicable = read_ledger_object(
        "<LEDGER NAME=\"Cash\"><GSTAPPLICABLE>&#4; Not Applicable</GSTAPPLICABLE></LEDGER>");
    ASSERT_TRUE(not_applicable.has_value());
    EXPECT_EQ(*not_applicable, (LedgerSettings{"Cash", "", false, std::nullopt}));
    EXPECT_FALSE(read_ledger_object("<ENVELOPE></ENVELOPE>").has_value());
    // A LEDGER element without a NAME attribute is rejected, just like an answer with no ledger.
    EXPECT_FALSE(read_ledger_object("<LEDGER TYPE=\"x\"></LEDGER>").has_value());
}

// The result has two layers: the outer one carries an error, the inner one is empty when the
// ledger does not exist. The name is given with stray spaces and in capitals to show that neither
// affects the match.
TEST(LedgerSettings, OfTheSmallCompanysRent) {
    MastersFakeTally tally;
    const auto settings = tally_ledger_settings_blocking(tally.connection("ACME Traders"),
                                                         "ACME Traders", "  RENT ",
                                                         tally.harness.runtime);
    ASSERT_TRUE(settings.has_value()) << settings.error();
    ASSERT_TRUE(settings->has_value());
    const LedgerSettings& rent = **settings;
    EXPECT_EQ(rent.name, "Rent");
    EXPECT_EQ(rent.parent, "Indirect Expenses");
    EXPECT_TRUE(rent.gst_applicable);
    ASSERT_TRUE(rent.gst.has_value());
    EXPECT_EQ(rent.gst->applicable_from, "20240401");
    EXPECT_EQ(rent.gst->rates,
              (std::vector<GstRateHead>{{"Central Tax", "Based on Value", 9.0},
                                        {"State Tax", "Based on Value", 9.0},
                                        {"Integrated Tax", "Based on Value", 18.0},
                                        {"Cess", "Not Applicable", std::nullopt},
                                        {"State Cess", "Not Applicable", std::nullopt}}));
    EXPECT_EQ(rent.gst->type_of_supply, "Services");
    EXPECT_EQ(rent.gst->taxability, "Taxable");
    EXPECT_EQ(rent.gst->hsn_sac, "997212");
    EXPECT_EQ(rent.gst->description, "Rental services");
    EXPECT_EQ(rent.gst->rate, 18.0);
    EXPECT_FALSE(rent.gst->reverse_charge);
    // Must be checked before the second lookup, which sends more requests on the same fake. The
    // same holds for reading the last request below.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>(3, "export post_xml")));
    const auto object_request = tally.fake->requests().back().text.value_or("");
    // The object request carries the name as Tally spells it, not the "  RENT " passed in.
    EXPECT_NE(object_request.find("<ID TYPE=\"Name\">Rent</ID>"), std::string::npos);

    const auto unknown = tally_ledger_settings_blocking(tally.connection("ACME Traders"),
                                                        "ACME Traders", "Nothing Like It",
                                                        tally.harness.runtime);
    ASSERT_TRUE(unknown.has_value()) << unknown.error();
    // An unknown ledger is a successful call with an empty inner value, not an error.
    EXPECT_FALSE(unknown->has_value());
    EXPECT_EQ(tally.harness.entries.size(), 5U);
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST(GstDefaults, TheCompanyAndTheGroupChainNearestFirst) {
    MastersFakeTally tally;
    const auto defaults = read_group_gst_defaults(tally.connection("ACME Traders"), "ACME Traders",
                                                  " indirect expenses ", tally.harness.runtime);
    ASSERT_TRUE(defaults.has_value()) << defaults.error();
    ASSERT_TRUE(defaults->company.has_value());
    EXPECT_EQ(defaults->company->applicable_from, "20170701");
    EXPECT_EQ(defaults->company->rate, 18.0);
    ASSERT_EQ(defaults->groups.size(), 1U);
    EXPECT_EQ(defaults->groups[0].name, "Indirect Expenses");
    EXPECT_EQ(defaults->groups[0].gst.type_of_supply, "Services");
    // Running total for this harness: two entries after this call, and just one more after the
    // company-only call below, which has no group to look up.
    EXPECT_EQ(tally.harness.entries.size(), 2U);

    const auto company_only = read_group_gst_defaults(tally.connection("ACME Traders"),
                                                      "ACME Traders", std::nullopt,
                                                      tally.harness.runtime);
    ASSERT_TRUE(company_only.has_value());
    EXPECT_TRUE(company_only->groups.empty());
    EXPECT_EQ(tally.harness.entries.size(), 3U);
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

// The parent goes in unescaped, so a caller can pass a reference such as "&#4; Primary" straight
// into the XML.
std::string group(std::string_view name, std::string_view parent, bool with_gst) {
    std::string text = "<GROUP NAME=\"" + std::string(name) + "\"><PARENT>" + std::string(parent) +
                       "</PARENT>";
    if (with_gst) {
        text += entry("20240401");
    }
    return text + "</GROUP>";
}

// Office has no GST entry, so it is passed over but the walk goes on to its parent. The walk stops
// at Primary, which has no GROUP element in the answer. A and B name each other as parent to form
// a loop.
TEST(GstDefaults, TheWalkUpTheGroupChain) {
    const std::string answer = group("Office", "Indirect Expenses", false) +
                               group("Indirect Expenses", "&#4; Primary", true) +
                               group("Travel", "Office", true) + group("A", "B", true) +
                               group("B", "A", true);
    // Collects the names in the order returned, so the comparisons also check that the nearest
    // group comes first.
    const auto names = [&](std::string_view start) {
        std::vector<std::string> found;
        for (const auto& defaults : read_group_chain_gst(answer, start)) {
            found.push_back(defaults.name);
        }
        return found;
    };
    EXPECT_EQ(names(" OFFICE "), (std::vector<std::string>{"Indirect Expenses"}));
    EXPECT_EQ(names("Travel"), (std::vector<std::string>{"Travel", "Indirect Expenses"}));
    EXPECT_EQ(names("Nowhere"), std::vector<std::string>{});
    // Both groups in the loop carry GST, so each step adds a result and the size equals the number
    // of steps.
    EXPECT_EQ(names("A").size(), 16U);  // a loop ends after sixteen groups
}

}  // namespace
}  // namespace zorvane::masters
