/*
 * Checks how a group master is validated and turned into an import request. A group goes through
 * group_master_to_map to a JSON map and then through build_group_import_request to XML, and the
 * results are compared as exact text, so element order, spacing and escaping all count. The
 * builders for HSN and GST details are also called directly and compared as JSON. Validation is a
 * separate step that group_request does not perform, so a test that wants it calls it itself.
 */
#include <gtest/gtest.h>

#include "tally_client/client/import_envelopes.h"
#include "tally_client/models/master_detail_maps.h"
#include "tally_client/models/tally_group_master.h"
#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::parse_request;
using zorvane::testing::text_at;

const std::string kHead = zorvane::testing::import_envelope_head("All Masters");
const std::string kTail(zorvane::testing::kImportEnvelopeTail);

TallyGroupMaster named(std::string name) {
    TallyGroupMaster group;
    group.name = std::move(name);
    return group;
}

// The GROUP element as create_group sends it: map, then envelope.
std::string group_request(const TallyGroupMaster& group) {
    return zorvane::testing::checked_request(
        build_group_import_request(group_master_to_map(group)));
}

std::string element_of(const std::string& request) {
    // EXPECT_TRUE is used because a function that returns a value cannot use ASSERT_TRUE, which
    // returns without one; the cut below therefore still runs after a failure.
    EXPECT_TRUE(request.starts_with(kHead) && request.ends_with(kTail)) << request;
    return request.substr(kHead.size(), request.size() - kHead.size() - kTail.size());
}

TEST(GroupMaster, Validation) {
    struct Case {
        TallyGroupMaster group;
        std::optional<std::string> error;
    };
    auto with_addable = [](std::string value) {
        TallyGroupMaster group = named("Assets");
        group.is_addable = std::move(value);
        return group;
    };
    // A name made up of white space counts as missing, also when it holds the no-break space
    // U+00A0 or the ideographic space U+3000. A name with spaces around it passes as it stands.
    // The flag is compared exactly: "YES" and " No" fail, since neither case nor a leading space
    // is forgiven.
    const Case cases[] = {
        {named(""), "Validation error: Group name is required"},
        {named(" \t\u00A0\u3000"), "Validation error: Group name is required"},
        {named("  Padded  "), std::nullopt},
        {with_addable("yes"), "Validation error: ISADDABLE must be 'Yes' or 'No'"},
        {with_addable("YES"), "Validation error: ISADDABLE must be 'Yes' or 'No'"},
        {with_addable(" No"), "Validation error: ISADDABLE must be 'Yes' or 'No'"},
        {with_addable("Yes"), std::nullopt},
        {with_addable("No"), std::nullopt},
        {named("Assets"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = validate_group_master(c.group);
        if (c.error) {
            // Reading error() needs a result without a value, so the test stops here when
            // validation unexpectedly passes.
            ASSERT_FALSE(result.has_value()) << c.group.name;
            EXPECT_EQ(describe_tally_error(result.error()), *c.error) << c.group.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.group.name;
        }
    }
}

TEST(GroupMaster, NameOnly) {
    // A missing parent is kept in the map as null, which the writer turns into an empty <PARENT/>;
    // a missing optional field such as ISADDABLE is left out altogether.
    EXPECT_EQ(group_master_to_map(named("Assets")),
              (json{{"NAME", "Assets"}, {"PARENT", nullptr}}));
    // The spaces around the name must survive both in the NAME attribute and in the language list,
    // where the name is sent again. The space before 1033 is part of the expected value too.
    EXPECT_EQ(element_of(group_request(named("  Assets  "))),
              "<GROUP NAME=\"  Assets  \" RESERVEDNAME=\"\"><PARENT/><LANGUAGENAME.LIST><NAME.LIST "
              "TYPE=\"String\">"
              "<NAME>  Assets  </NAME></NAME.LIST><LANGUAGEID> "
              "1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>");
}

TEST(GroupMaster, DerivedFlagsOnlyForTheFourNatures) {
    struct Case {
        std::string group_type;
        std::string flags;
    };
    // The flags follow from the exact group type. ISREVENUE is Yes for Expenses and Income,
    // ISDEEMEDPOSITIVE for Assets and Expenses, AFFECTSGROSSPROFIT for Income alone, and
    // AFFECTSSTOCK is No for the four. "Expense" and "expenses" are near misses that match nothing
    // and so add no flags.
    const Case cases[] = {
        {"Liabilities",
         "<ISREVENUE>No</ISREVENUE><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
         "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
        {"Assets",
         "<ISREVENUE>No</ISREVENUE><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
         "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
        {"Expenses",
         "<ISREVENUE>Yes</ISREVENUE><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
         "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
        {"Income",
         "<ISREVENUE>Yes</ISREVENUE><AFFECTSGROSSPROFIT>Yes</AFFECTSGROSSPROFIT>"
         "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
        {"Expense", ""},
        {"expenses", ""},
    };
    for (const Case& c : cases) {
        TallyGroupMaster group = named("G");
        group.parent = "Primary";
        group.group_type = c.group_type;
        EXPECT_EQ(element_of(group_request(group)),
                  "<GROUP NAME=\"G\" RESERVEDNAME=\"\"><PARENT>Primary</PARENT>" + c.flags +
                      "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>G</NAME></NAME.LIST>"
                      "<LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>")
            << c.group_type;
    }
}

TEST(GroupMaster, ExplicitAffectsGrossProfitReplacesTheDerivedOne) {
    TallyGroupMaster group = named("Trading");
    group.group_type = "Income";
    group.affects_gross_profit = "No";
    // The explicit value stands before ISREVENUE, where the derived one would come after it, and
    // the tag appears once. The other three derived flags are still sent, so setting this one does
    // not turn off the rest.
    EXPECT_EQ(element_of(group_request(group)),
              "<GROUP NAME=\"Trading\" "
              "RESERVEDNAME=\"\"><PARENT/><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
              "<ISREVENUE>Yes</ISREVENUE><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</"
              "AFFECTSSTOCK>"
              "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Trading</NAME></NAME.LIST>"
              "<LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>");
}

TEST(GroupMaster, HsnDetailsMap) {
    using Text = std::optional<std::string>;
    struct Case {
        const char* label;
        Text from, source, code, description, classification;
        std::optional<json> expected;
    };
    // The source decides which values are used: "Use GST Classification" keeps the classification
    // name and drops the code, while "Specify Details Here" keeps code and description and drops
    // the classification. Without a source the code still causes an entry, but just its date is
    // written. A missing date becomes 20250401, and with no values at all there is no map.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, {}, std::nullopt},
        {"code without source",
         {},
         {},
         "9983",
         "Services",
         {},
         json{{"APPLICABLEFROM", "20250401"}}},
        {"code with classification source",
         {},
         "Use GST Classification",
         "9983",
         {},
         "Class A",
         json{{"APPLICABLEFROM", "20250401"},
              {"SRCOFHSNDETAILS", "Use GST Classification"},
              {"HSNCLASSIFICATIONNAME", "Class A"}}},
        {"specified details", "20240401", "Specify Details Here", "9983", "Services", "Class A",
         json{{"APPLICABLEFROM", "20240401"},
              {"SRCOFHSNDETAILS", "Specify Details Here"},
              {"HSNCODE", "9983"},
              {"HSN", "Services"}}},
    };
    for (const Case& c : cases) {
        // The five arguments have the same type, so the compiler does not notice two that are
        // swapped; their order here must match the function's.
        EXPECT_EQ(build_hsn_details_map(c.from, c.source, c.code, c.description, c.classification),
                  c.expected)
            << c.label;
    }
}

TEST(GroupMaster, GstDetailsMap) {
    using Text = std::optional<std::string>;
    struct Case {
        const char* label;
        Text from, taxability, source, hsn_master, state, head, valuation;
        std::optional<double> rate;
        // True in the group rows and false in the ledger rows. It adds a state-wise part to an
        // entry that has other content, but alone it does not create an entry, as the first row
        // shows.
        bool any_state;
        std::optional<json> expected;
    };
    // Any state is no state name: the writer sends TallyPrime's reserved value itself.
    const json any_state_only = json::object();
    // A rate becomes text without a needless fraction: 18.0 gives "18" and 0.25 gives "0.25". The
    // HSN master name is written with the source "Use GST Classification"; without a source the
    // entry holds just its date.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, {}, {}, {}, std::nullopt, true, std::nullopt},
        {"rate only, group",
         {},
         {},
         {},
         {},
         {},
         {},
         {},
         18.0,
         true,
         json{{"APPLICABLEFROM", "20250401"},
              {"STATEWISEDETAILS.LIST",
               {{"RATEDETAILS.LIST", {{"GSTRATE", "18"}}}}}}},
        {"fractional rate, ledger",
         {},
         {},
         {},
         {},
         {},
         {},
         {},
         0.25,
         false,
         json{{"APPLICABLEFROM", "20250401"},
              {"STATEWISEDETAILS.LIST", {{"RATEDETAILS.LIST", {{"GSTRATE", "0.25"}}}}}}},
        {"state only",
         {},
         {},
         {},
         {},
         "Kerala",
         {},
         {},
         std::nullopt,
         false,
         json{{"APPLICABLEFROM", "20250401"},
              {"STATEWISEDETAILS.LIST", {{"STATENAME", "Kerala"}}}}},
        {"taxability only, ledger",
         {},
         "Taxable",
         {},
         {},
         {},
         {},
         {},
         std::nullopt,
         false,
         json{{"APPLICABLEFROM", "20250401"}, {"TAXABILITY", "Taxable"}}},
        {"taxability only, group",
         {},
         "Taxable",
         {},
         {},
         {},
         {},
         {},
         std::nullopt,
         true,
         json{{"APPLICABLEFROM", "20250401"},
              {"TAXABILITY", "Taxable"},
              {"STATEWISEDETAILS.LIST", any_state_only}}},
        {"HSN master without source",
         {},
         {},
         {},
         "Chairs",
         {},
         {},
         {},
         std::nullopt,
         false,
         json{{"APPLICABLEFROM", "20250401"}}},
        {"HSN master with classification",
         "20240701",
         {},
         "Use GST Classification",
         "Chairs",
         {},
         "IGST",
         "Based on Value",
         std::nullopt,
         false,
         json{{"APPLICABLEFROM", "20240701"},
              {"SRCOFGSTDETAILS", "Use GST Classification"},
              {"HSNMASTERNAME", "Chairs"},
              {"STATEWISEDETAILS.LIST",
               {{"RATEDETAILS.LIST",
                 {{"GSTRATEDUTYHEAD", "IGST"}, {"GSTRATEVALUATIONTYPE", "Based on Value"}}}}}}},
        // A rate that is not a number would reach TallyPrime as "nan"; it counts as no rate.
        {"rate not finite", {}, {}, {}, {}, {}, {}, {}, std::nan(""), false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_gst_details_map(c.from, c.taxability, c.source, c.hsn_master, c.state,
                                        c.head, c.valuation, c.rate, c.any_state),
                  c.expected)
            << c.label;
    }
}

TEST(GroupMaster, FullGroupGolden) {
    // The characters &, < and > must come out escaped in the NAME attribute, in the name's text
    // and in the aliases.
    TallyGroupMaster group = named("Duties & Taxes <GST>");
    group.parent = "Current Liabilities";
    group.group_type = "Liabilities";
    // Aliases follow the group's own name in NAME.LIST, in the order given here.
    group.alias = std::vector<std::string>{"D&T", "<Taxes>"};
    group.basic_group_is_calculable = "No";
    group.is_addable = "Yes";
    group.is_sub_ledger = "No";
    group.addl_alloc_type = "Not Applicable";
    group.as_original = "Yes";
    // No dates and no state are set in this test, so both detail lists get 20250401 and the
    // state-wise part gets the reserved value for any state.
    group.hsn_source = "Specify Details Here";
    group.hsn_code = "9983";
    group.hsn_description = "Other services";
    group.taxability = "Taxable";
    group.gst_rate_duty_head = "IGST";
    group.gst_rate_valuation_type = "Based on Value";
    group.gst_rate = 18.0;
    ASSERT_TRUE(validate_group_master(group).has_value());
    const std::string text = group_request(group);
    // The expected order is the writer's, not that of the assignments above: ISADDABLE comes
    // before BASICGROUPISCALCULABLE although it is set after it. The derived flags for Liabilities
    // stand between the plain fields and the detail lists, and the language list is last.
    EXPECT_EQ(text,
              kHead +
                  "<GROUP NAME=\"Duties &amp; Taxes &lt;GST&gt;\" RESERVEDNAME=\"\">"
                  "<PARENT>Current Liabilities</PARENT><ISADDABLE>Yes</ISADDABLE>"
                  "<BASICGROUPISCALCULABLE>No</BASICGROUPISCALCULABLE><ASORIGINAL>Yes</ASORIGINAL>"
                  "<ISSUBLEDGER>No</ISSUBLEDGER><ADDLALLOCTYPE>Not Applicable</ADDLALLOCTYPE>"
                  "<ISREVENUE>No</ISREVENUE><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
                  "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"
                  "<HSNDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM>"
                  "<SRCOFHSNDETAILS>Specify Details Here</SRCOFHSNDETAILS><HSNCODE>9983</HSNCODE>"
                  "<HSN>Other services</HSN></HSNDETAILS.LIST><GSTDETAILS.LIST>"
                  "<APPLICABLEFROM>20250401</APPLICABLEFROM><TAXABILITY>Taxable</TAXABILITY>"
                  "<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME><RATEDETAILS.LIST>"
                  "<GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on Value"
                  "</GSTRATEVALUATIONTYPE><GSTRATE>18</GSTRATE></RATEDETAILS.LIST></"
                  "STATEWISEDETAILS.LIST>"
                  "</GSTDETAILS.LIST><LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\">"
                  "<NAME>Duties &amp; Taxes "
                  "&lt;GST&gt;</NAME><NAME>D&amp;T</NAME><NAME>&lt;Taxes&gt;</NAME>"
                  "</NAME.LIST><LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>" +
                  kTail);
    pugi::xml_document document;
    ASSERT_TRUE(parse_request(text, document));
    const std::string group_path = "ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/GROUP/";
    // Reading the request back shows that &#4; arrives as the single character U+0004 followed by
    // " Any". The check after it shows that the space before 1033 also survives parsing.
    EXPECT_EQ(
        text_at(document, (group_path + "GSTDETAILS.LIST/STATEWISEDETAILS.LIST/STATENAME").c_str()),
        "\x04 Any");
    EXPECT_EQ(text_at(document, (group_path + "LANGUAGENAME.LIST/LANGUAGEID").c_str()), " 1033");
}

}  // namespace
}  // namespace zorvane::tally_client
