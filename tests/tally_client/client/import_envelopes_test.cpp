/*
 * Compares the import requests built from JSON for groups, ledgers and vouchers with the exact
 * text expected, so that element order, escaping and spacing are pinned along with the content.
 * Most tests pass a JSON value to a builder, unwrap the result through checked_request and compare
 * it with a head, the message element and a common tail. The markup test instead parses the
 * request again and reads the names back. Values of the wrong JSON type recur throughout:
 * depending on the field they are refused, replaced by a default or skipped.
 */
#include "tally_client/client/import_envelopes.h"

#include <gtest/gtest.h>

#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::parse_request;
using zorvane::testing::text_at;

// Groups and ledgers share this head, while vouchers have their own. The tail is copied into a
// std::string as well, so that the pieces join with literals by + in the expected texts.
const std::string kMastersHead = zorvane::testing::import_envelope_head("All Masters");
const std::string kVouchersHead = zorvane::testing::import_envelope_head("Vouchers");
const std::string kTail(zorvane::testing::kImportEnvelopeTail);

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa". An empty part would match at every position and give size() +
// 1.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ImportEnvelopes, GroupNeedsAStringName) {
    // NAME is a number, null and an object in the first three values and missing in the fourth;
    // the last value is no object at all. All five must end in the same message.
    for (const json& group :
         {json{{"NAME", 5}}, json{{"NAME", nullptr}}, json{{"NAME", json::object()}},
          json{{"PARENT", "Assets"}}, json("not an object")}) {
        const auto text = build_group_import_request(group);
        // Ends the test if a request came back, so that error() below is only called on a failed
        // result.
        ASSERT_FALSE(text.has_value()) << group.dump();
        EXPECT_EQ(describe_tally_error(text.error()), "Validation error: Group NAME is required");
    }
}

TEST(ImportEnvelopes, GroupWithEmptyNameIsBuilt) {
    // An empty string is still a string, so it passes the check that a missing NAME fails. The
    // empty name is written as a start and an end tag, while the null PARENT becomes one
    // self-closed element.
    EXPECT_EQ(
        zorvane::testing::checked_request(
            build_group_import_request(json{{"NAME", ""}, {"PARENT", nullptr}})),
        kMastersHead +
            "<GROUP NAME=\"\" RESERVEDNAME=\"\"><PARENT/><LANGUAGENAME.LIST><NAME.LIST "
            "TYPE=\"String\">"
            "<NAME></NAME></NAME.LIST><LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>" +
            kTail);
}

TEST(ImportEnvelopes, GroupElementFlagsAndParentForms) {
    // A parent that is not text counts as none; a GROUP_TYPE that is not text derives nothing.
    const json group{
        {"NAME", "Sundry"},    {"PARENT", 7},         {"GROUP_TYPE", json::array({"Assets"})},
        {"ISADDABLE", "No"},   {"ISSUBLEDGER", "No"}, {"BASICGROUPISCALCULABLE", "Yes"},
        {"ASORIGINAL", "Yes"}, {"ADDLALLOCTYPE", ""}, {"ALIAS", json::array()}};
    // The flags follow the builder's order, not the input's: ISSUBLEDGER is given before
    // ASORIGINAL but written after it. The empty ADDLALLOCTYPE still gets its element, while the
    // empty ALIAS list adds no second NAME.
    EXPECT_EQ(zorvane::testing::checked_request(build_group_import_request(group)),
              kMastersHead +
                  "<GROUP NAME=\"Sundry\" RESERVEDNAME=\"\"><PARENT/><ISADDABLE>No</ISADDABLE>"
                  "<BASICGROUPISCALCULABLE>Yes</BASICGROUPISCALCULABLE><ASORIGINAL>Yes</ASORIGINAL>"
                  "<ISSUBLEDGER>No</ISSUBLEDGER><ADDLALLOCTYPE></ADDLALLOCTYPE><LANGUAGENAME.LIST>"
                  "<NAME.LIST TYPE=\"String\"><NAME>Sundry</NAME></NAME.LIST><LANGUAGEID> "
                  "1033</LANGUAGEID>"
                  "</LANGUAGENAME.LIST></GROUP>" +
                  kTail);
}

TEST(ImportEnvelopes, AffectsGrossProfitIsWrittenOnce) {
    struct Case {
        const char* label;
        json affects_gross_profit;
        std::string expected_flags;
    };
    // The position shows where the value came from. An explicit Yes stands ahead of ISREVENUE and
    // suppresses the derived No; with null the derived No appears after ISREVENUE. The other three
    // flags come from GROUP_TYPE and are the same in both cases.
    const Case cases[] = {
        {"explicit value wins", "Yes",
         "<AFFECTSGROSSPROFIT>Yes</AFFECTSGROSSPROFIT><ISREVENUE>Yes</ISREVENUE>"
         "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
        {"null falls back to the derived value", nullptr,
         "<ISREVENUE>Yes</ISREVENUE><AFFECTSGROSSPROFIT>No</AFFECTSGROSSPROFIT>"
         "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AFFECTSSTOCK>No</AFFECTSSTOCK>"},
    };
    for (const Case& c : cases) {
        const json group{{"NAME", "Travel"},
                         {"PARENT", "Indirect Expenses"},
                         {"GROUP_TYPE", "Expenses"},
                         {"AFFECTSGROSSPROFIT", c.affects_gross_profit}};
        const std::string text =
            zorvane::testing::checked_request(build_group_import_request(group));
        EXPECT_EQ(
            text,
            kMastersHead +
                "<GROUP NAME=\"Travel\" RESERVEDNAME=\"\"><PARENT>Indirect Expenses</PARENT>" +
                c.expected_flags +
                "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Travel</NAME></NAME.LIST>"
                "<LANGUAGEID> 1033</LANGUAGEID></LANGUAGENAME.LIST></GROUP>" +
                kTail)
            << c.label;
        // A builder that wrote both the given and the derived value would give 2 here.
        EXPECT_EQ(occurrences(text, "<AFFECTSGROSSPROFIT>"), 1U) << c.label;
    }
}

TEST(ImportEnvelopes, LedgerEnvelopeCarriesNoCompany) {
    const std::string text = zorvane::testing::checked_request(
        build_ledger_import_request(json{{"NAME", "Cash"}, {"PARENT", "Cash-in-Hand"}}));
    // Unlike a group, a ledger has its name in a NAME element instead of an attribute, and its
    // LANGUAGEID has no space before 1033.
    EXPECT_EQ(text,
              kMastersHead +
                  "<LEDGER Action=\"Create\"><NAME>Cash</NAME><PARENT>Cash-in-Hand</PARENT>"
                  "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Cash</NAME></NAME.LIST>"
                  "<LANGUAGEID>1033</LANGUAGEID></LANGUAGENAME.LIST></LEDGER>" +
                  kTail);
    EXPECT_EQ(occurrences(text, "<TALLYREQUEST>Import Data</TALLYREQUEST>"), 1U);
    EXPECT_EQ(occurrences(text, "<REQUESTDESC>"), 1U);
    EXPECT_EQ(occurrences(text, "</REQUESTDESC>"), 1U);
    // Searching for the bare name, without angle brackets, catches a start tag, an end tag and a
    // self-closed element alike.
    EXPECT_EQ(text.find("SVCURRENTCOMPANY"), std::string::npos);
}

TEST(ImportEnvelopes, LedgerSkipsAddressItemsThatAreNotObjects) {
    // Of the three address items only the object yields an ADDRESS; the string and the number
    // vanish without failing the request. PARENT is not given either, and the ledger then has no
    // PARENT element, whereas a group without a usable parent gets an empty one.
    const json ledger{
        {"NAME", "Acme"},
        {"LEDMAILINGDETAILS.LIST",
         {{"ADDRESS.LIST", json::array({json{{"ADDRESS", "1 Main St"}}, "loose line", 3})}}}};
    EXPECT_EQ(
        zorvane::testing::checked_request(build_ledger_import_request(ledger)),
        kMastersHead +
            "<LEDGER Action=\"Create\"><NAME>Acme</NAME><LEDMAILINGDETAILS.LIST><ADDRESS.LIST "
            "TYPE=\"String\">"
            "<ADDRESS>1 Main "
            "St</ADDRESS></ADDRESS.LIST></LEDMAILINGDETAILS.LIST><LANGUAGENAME.LIST>"
            "<NAME.LIST TYPE=\"String\"><NAME>Acme</NAME></NAME.LIST><LANGUAGEID>1033</LANGUAGEID>"
            "</LANGUAGENAME.LIST></LEDGER>" +
            kTail);
}

TEST(ImportEnvelopes, VoucherTypeAndViewDefaults) {
    struct Case {
        const char* label;
        json voucher;
        std::string start_tag;
    };
    // A type that is missing or not text falls back to Journal, and a missing view to the
    // accounting view. The last case also shows that ampersands and double quotes are escaped
    // inside attribute values, where a raw quote would end the value early.
    const Case cases[] = {
        {"both missing", json::object(),
         "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"},
        {"type not a string", json{{"VOUCHERTYPENAME", 3}},
         "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"},
        {"both given",
         json{{"VOUCHERTYPENAME", "Sales & \"Export\""}, {"OBJVIEW", "Invoice Voucher View"}},
         "<VOUCHER VCHTYPE=\"Sales &amp; &quot;Export&quot;\" ACTION=\"Create\" OBJVIEW=\"Invoice "
         "Voucher View\">"},
    };
    for (const Case& c : cases) {
        const std::string text =
            zorvane::testing::checked_request(build_voucher_import_request(c.voucher));
        // Only the head and the start tag are compared, since the defaults show up there. Parsing
        // the whole text afterwards makes sure that the rest is well formed.
        EXPECT_TRUE(text.starts_with(kVouchersHead + c.start_tag)) << text;
        pugi::xml_document document;
        EXPECT_TRUE(parse_request(text, document)) << c.label;
    }
}

TEST(ImportEnvelopes, VoucherSkipsEntriesThatAreNotObjects) {
    // The one object in the entry list gives one ALLLEDGERENTRIES.LIST element; "stray" and 4 give
    // none. VOUCHERTYPENAME is written both as an attribute and as an element, OBJVIEW only as an
    // attribute.
    const json voucher{
        {"VOUCHERTYPENAME", "Payment"},
        {"OBJVIEW", "Accounting Voucher View"},
        {"ALLLEDGERENTRIES.LIST", json::array({"stray", json{{"LEDGERNAME", "Cash"}}, 4})}};
    EXPECT_EQ(
        zorvane::testing::checked_request(build_voucher_import_request(voucher)),
        kVouchersHead +
            "<VOUCHER VCHTYPE=\"Payment\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"
            "<VOUCHERTYPENAME>Payment</VOUCHERTYPENAME><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</"
            "LEDGERNAME>"
            "</ALLLEDGERENTRIES.LIST></VOUCHER>" +
            kTail);
}

TEST(ImportEnvelopes, NamesWithMarkupAndOtherScriptsReadBack) {
    // Holds all five characters that XML can escape, followed by Devanagari, Japanese and Arabic
    // text, so both escaping and UTF-8 handling must survive the round trip.
    const std::string name = "R&D <Lab> \"Ops\" 'West' नमस्ते 東京 \u0645\u0631\u062D\u0628\u0627";
    // The same name goes in as name, parent and alias, which sends it through an attribute and
    // through two kinds of element text.
    const std::string text = zorvane::testing::checked_request(
        build_group_import_request(json{{"NAME", name}, {"PARENT", name}, {"ALIAS", {name}}}));
    pugi::xml_document document;
    ASSERT_TRUE(parse_request(text, document));
    // If the path does not match, pugixml returns an empty node whose values read as empty
    // strings, so the comparisons below fail instead of crashing.
    const pugi::xml_node group =
        document.first_element_by_path("ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/GROUP");
    EXPECT_EQ(std::string(group.attribute("NAME").value()), name);
    EXPECT_EQ(text_at(document, "ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/GROUP/PARENT"),
              name);
    const pugi::xml_node names = group.first_element_by_path("LANGUAGENAME.LIST/NAME.LIST");
    std::vector<std::string> read;
    for (const pugi::xml_node node : names.children("NAME")) {
        read.emplace_back(node.text().get());
    }
    // The main name comes first and the single alias second, hence two equal entries.
    EXPECT_EQ(read, (std::vector<std::string>{name, name}));
}

}  // namespace
}  // namespace zorvane::tally_client
