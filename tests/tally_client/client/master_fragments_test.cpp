/*
 * Checks the writers for single pieces of a master: parent, language names, and the GST, HSN and
 * TDS category details. Each test calls a writer inside a lambda, and the helper written hands
 * back the text it produced. Optional input reaches the detail writers as a pointer to JSON, where
 * a null pointer means that nothing is written. The field order in the output belongs to the
 * writers and does not depend on the JSON.
 */
#include "tally_client/client/master_fragments.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::written;

TEST(MasterFragments, Parent) {
    // No parent still produces an element, so the writer never leaves PARENT out.
    EXPECT_EQ(written([](RequestWriter& w) { write_parent_element(w, std::nullopt); }),
              "<PARENT/>");
    EXPECT_EQ(written([](RequestWriter& w) { write_parent_element(w, "Assets & Funds"); }),
              "<PARENT>Assets &amp; Funds</PARENT>");
    // Apostrophes and double quotes are escaped here, although XML does not require it in element
    // text. The language names below leave them as they are.
    EXPECT_EQ(written([](RequestWriter& w) { write_parent_element(w, "O'Brien \"B\""); }),
              "<PARENT>O&apos;Brien &quot;B&quot;</PARENT>");
}

TEST(MasterFragments, LanguageNames) {
    struct Case {
        const char* label;
        std::string name;
        // Kept as an optional so that a case can stand for the null pointer that the writer
        // receives when there are no aliases.
        std::optional<json> aliases;
        // Chooses between " 1033" and "1033" in LANGUAGEID; group requests use the first form and
        // ledger requests the second.
        bool spaced;
        std::string expected;
    };
    // Only strings inside an array count as aliases: the number 5 is skipped, and a bare "Petty"
    // is ignored because it is not a list. In the last case the ampersand of "&#4;" is itself
    // escaped, so the reference arrives as literal text and not as a control character.
    const Case cases[] = {
        {"aliases with a number", "Cash", json::array({"Petty", 5}), true,
         "<LANGUAGENAME.LIST><NAME.LIST "
         "TYPE=\"String\"><NAME>Cash</NAME><NAME>Petty</NAME></NAME.LIST>"
         "<LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST>"},
        {"no aliases, unspaced id", "Cash", std::nullopt, false,
         "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Cash</NAME></NAME.LIST>"
         "<LANGUAGEID>1033</LANGUAGEID></LANGUAGENAME.LIST>"},
        {"a single string is not a list", "Cash", json("Petty"), false,
         "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Cash</NAME></NAME.LIST>"
         "<LANGUAGEID>1033</LANGUAGEID></LANGUAGENAME.LIST>"},
        {"names are always escaped", "&#4; R&D", json::array({"<Alias>", "Tom's \"x\""}), true,
         "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>&amp;#4; "
         "R&amp;D</NAME><NAME>&lt;Alias&gt;</NAME>"
         "<NAME>Tom's \"x\"</NAME></NAME.LIST><LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) {
                      // The pointer refers to the JSON held by the case, which outlives the call.
                      write_language_names(w, c.name, c.aliases ? &*c.aliases : nullptr, c.spaced);
                  }),
                  c.expected)
            << c.label;
    }
}

TEST(MasterFragments, GstDetails) {
    struct Case {
        const char* label;
        std::optional<json> details;
        std::string expected;
    };
    // Absent details write nothing, while an empty object writes an empty list element. A missing
    // STATENAME is filled with the default that starts with a control reference, but an explicit
    // null suppresses the element. Nested details must be objects: an array in place of the
    // state-wise or rate details is dropped, and the element around it stays. In the last case
    // GSTRATE is given first but written last, after the duty head and the valuation type.
    const Case cases[] = {
        {"absent", std::nullopt, ""},
        {"empty", json::object(), "<GSTDETAILS.LIST></GSTDETAILS.LIST>"},
        {"state-wise without state", json{{"STATEWISEDETAILS.LIST", json::object()}},
         "<GSTDETAILS.LIST><STATEWISEDETAILS.LIST><STATENAME>&#4; "
         "Any</STATENAME></STATEWISEDETAILS.LIST>"
         "</GSTDETAILS.LIST>"},
        {"state name null", json{{"STATEWISEDETAILS.LIST", {{"STATENAME", nullptr}}}},
         "<GSTDETAILS.LIST><STATEWISEDETAILS.LIST></STATEWISEDETAILS.LIST></GSTDETAILS.LIST>"},
        {"state-wise as array", json{{"STATEWISEDETAILS.LIST", json::array({json::object()})}},
         "<GSTDETAILS.LIST></GSTDETAILS.LIST>"},
        {"rate details as array",
         json{{"STATEWISEDETAILS.LIST", {{"STATENAME", "Goa"}, {"RATEDETAILS.LIST", {1}}}}},
         "<GSTDETAILS.LIST><STATEWISEDETAILS.LIST><STATENAME>Goa</STATENAME></"
         "STATEWISEDETAILS.LIST>"
         "</GSTDETAILS.LIST>"},
        {"every field in TallyPrime's order",
         json{{"TAXABILITY", "Taxable"},
              {"SRCOFGSTDETAILS", "Use GST Classification"},
              {"APPLICABLEFROM", "20250401"},
              {"HSNMASTERNAME", "Goods & Services"},
              {"STATEWISEDETAILS.LIST",
               {{"STATENAME", "Tamil Nadu"},
                {"RATEDETAILS.LIST",
                 {{"GSTRATE", "18"},
                  {"GSTRATEVALUATIONTYPE", "Based on Value"},
                  {"GSTRATEDUTYHEAD", "IGST"}}}}}},
         "<GSTDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM><HSNMASTERNAME>Goods &amp; "
         "Services"
         "</HSNMASTERNAME><TAXABILITY>Taxable</TAXABILITY><SRCOFGSTDETAILS>Use GST Classification"
         "</SRCOFGSTDETAILS><STATEWISEDETAILS.LIST><STATENAME>Tamil "
         "Nadu</STATENAME><RATEDETAILS.LIST>"
         "<GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>Based on "
         "Value</GSTRATEVALUATIONTYPE>"
         "<GSTRATE>18</GSTRATE></RATEDETAILS.LIST></STATEWISEDETAILS.LIST></GSTDETAILS.LIST>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](RequestWriter& w) {
                      write_gst_details(w, c.details ? &*c.details : nullptr);
                  }),
                  c.expected)
            << c.label;
    }
}

TEST(MasterFragments, HsnAndTdsCategoryDetails) {
    // The keys are deliberately out of order, and OTHER is a key the writer does not know. The
    // expected text has the five known fields in the writer's order and no trace of OTHER.
    const json hsn{{"HSNCLASSIFICATIONNAME", "C"},
                   {"HSN", "Desc"},
                   {"HSNCODE", "9983"},
                   {"SRCOFHSNDETAILS", "S"},
                   {"APPLICABLEFROM", "20250401"},
                   {"OTHER", "x"}};
    EXPECT_EQ(
        written([&](RequestWriter& w) { write_hsn_details(w, &hsn); }),
        "<HSNDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM><SRCOFHSNDETAILS>S</"
        "SRCOFHSNDETAILS>"
        "<HSNCODE>9983</HSNCODE><HSN>Desc</HSN><HSNCLASSIFICATIONNAME>C</HSNCLASSIFICATIONNAME>"
        "</HSNDETAILS.LIST>");
    // The name is given before the date but written after it, and its ampersand is escaped.
    const json tds{{"CATEGORYNAME", "Fees & Charges"}, {"CATEGORYDATE", "20250401"}};
    EXPECT_EQ(written([&](RequestWriter& w) { write_tds_category_details(w, &tds); }),
              "<TDSCATEGORYDETAILS.LIST><CATEGORYDATE>20250401</CATEGORYDATE><CATEGORYNAME>Fees "
              "&amp; Charges"
              "</CATEGORYNAME></TDSCATEGORYDETAILS.LIST>");
    // All three writers share one RequestWriter, so output from any of them would make the text
    // non-empty.
    EXPECT_EQ(written([](RequestWriter& w) {
                  write_hsn_details(w, nullptr);
                  write_tds_category_details(w, nullptr);
                  write_gst_details(w, nullptr);
              }),
              "");
}

}  // namespace
}  // namespace zorvane::tally_client
