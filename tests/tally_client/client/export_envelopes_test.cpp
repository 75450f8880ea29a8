/*
 * Compares the XML request text produced by each builder with exact expected strings, so element
 * order, attribute order and letter case are all part of what is checked. A request is first
 * passed through a helper that yields its text, and a few tests parse that text again to see that
 * it reads back. Builders can also return an error instead of text, which the date test inspects
 * directly. The final test runs the builders that accept a company through one shared set of
 * names.
 */
#include "tally_client/client/export_envelopes.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::parse_request;
using zorvane::testing::text_at;

// Every request these tests build must also be well-formed XML.
std::string request(const RequestText& text) {
    return zorvane::testing::checked_request(text);
}

// Writes the elements in the order given, so the caller's list must follow the builder's own field
// order.
std::string fetches(std::initializer_list<const char*> fields) {
    std::string text;
    for (const char* field : fields) {
        // The first literal is made a std::string because two character pointers cannot be joined
        // with +.
        text += std::string("<FETCH>") + field + "</FETCH>";
    }
    return text;
}

TEST(ExportEnvelopes, GenericBuilderExample) {
    // Nested braces whose inner lists are pairs starting with a string become JSON objects; the
    // two plain names under FETCH stay an array, which the builder writes as repeated elements.
    // The JSON object keeps its keys sorted, so the order written here has no effect on the
    // output.
    const json options{{"FETCHLIST", {{"FETCH", {"NAME", "PARENT"}}}},
                       {"SVCURRENTCOMPANY", "ACME"}};
    EXPECT_EQ(
        request(build_export_request("COLLECTION", "Group", options)),
        "<ENVELOPE><HEADER><ID>Group</ID><TALLYREQUEST>EXPORT</TALLYREQUEST><TYPE>COLLECTION</TYPE>"
        "<VERSION>1</VERSION></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>ACME</"
        "SVCURRENTCOMPANY>"
        "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><FETCHLIST><FETCH>NAME</"
        "FETCH>"
        "<FETCH>PARENT</FETCH></FETCHLIST></DESC></BODY></ENVELOPE>");
}

// Shows how the requested kind turns into the ID and which options survive for it.
TEST(ExportEnvelopes, GenericBuilderIdAndOptions) {
    const json fetch_list{{"FETCHLIST", {{"FETCH", {"NAME"}}}}};
    // Shared by the rows because only the ID in front of it varies. VERSION stands last here,
    // while the fixed builders tested further down put it first.
    const std::string header_tail =
        "</ID><TALLYREQUEST>EXPORT</TALLYREQUEST><TYPE>COLLECTION</TYPE>"
        "<VERSION>1</VERSION></HEADER>";
    const std::string plain_statics =
        "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES>";
    struct Case {
        const char* kind;
        std::optional<json> options;
        std::string expected;
    };
    // Group and ledger kinds keep the caller's letter case, but Voucher becomes DayBook and loses
    // its FETCHLIST, and Stock Item becomes a list name. A FETCHLIST that is an array instead of
    // an object is left out. In the last row the caller's own SVEXPORTFORMAT replaces the default,
    // and the ampersand in the other option is escaped.
    const Case cases[] = {
        {"GROUP", std::nullopt,
         "<ENVELOPE><HEADER><ID>GROUP" + header_tail + "<BODY><DESC>" + plain_statics +
             "</DESC></BODY></ENVELOPE>"},
        {"ledger", fetch_list,
         "<ENVELOPE><HEADER><ID>ledger" + header_tail + "<BODY><DESC>" + plain_statics +
             "<FETCHLIST><FETCH>NAME</FETCH></FETCHLIST></DESC></BODY></ENVELOPE>"},
        {"Voucher", fetch_list,
         "<ENVELOPE><HEADER><ID>DayBook" + header_tail + "<BODY><DESC>" + plain_statics +
             "</DESC></BODY></ENVELOPE>"},
        {"Stock Item", std::nullopt,
         "<ENVELOPE><HEADER><ID>List of Stock Items" + header_tail + "<BODY><DESC>" +
             plain_statics + "</DESC></BODY></ENVELOPE>"},
        {"Company", json{{"FETCHLIST", json::array({"NAME"})}},
         "<ENVELOPE><HEADER><ID>Company" + header_tail + "<BODY><DESC>" + plain_statics +
             "</DESC></BODY></ENVELOPE>"},
        {"Group", json{{"SVEXPORTFORMAT", "$$SysName:HTML"}, {"SVTODATE", "A&B"}},
         "<ENVELOPE><HEADER><ID>Group" + header_tail +
             "<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:HTML</SVEXPORTFORMAT>"
             "<SVTODATE>A&amp;B</SVTODATE></STATICVARIABLES></DESC></BODY></ENVELOPE>"},
    };
    for (const Case& c : cases) {
        const std::string text = request(build_export_request("COLLECTION", c.kind, c.options));
        EXPECT_EQ(text, c.expected) << c.kind;
        pugi::xml_document document;
        EXPECT_TRUE(parse_request(text, document)) << c.kind;
    }
}

// Covers the map writer that takes header and body as JSON: which keys it accepts, how it treats
// null, and what a missing body means.
TEST(ExportEnvelopes, RequestMapWritesTdlAndData) {
    // A null header entry is dropped altogether, unlike a null DATA in the body, which still gives
    // an empty element.
    const json header{{"TALLYREQUEST", "Export"}, {"SKIPPED", nullptr}};
    // Only TDL is taken from DESC, and only DESC and DATA from the body, so OTHER and EXTRA must
    // vanish. An array repeats its element: ROW with 1 and 2 gives two ROW elements. FETCH comes
    // out before TYPE because JSON keys are sorted.
    const json body{
        {"DESC",
         {{"TDL",
           {{"TDLMESSAGE", {{"COLLECTION", {{"TYPE", "Ledger"}, {"FETCH", {"Name", "Parent"}}}}}}}},
          {"OTHER", "ignored"}}},
        {"DATA", {{"ROW", {1, 2}}}},
        {"EXTRA", "ignored"},
    };
    EXPECT_EQ(request(write_request_map(header, body)),
              "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></"
              "HEADER><BODY><DESC><TDL><TDLMESSAGE>"
              "<COLLECTION><FETCH>Name</FETCH><FETCH>Parent</FETCH><TYPE>Ledger</TYPE></"
              "COLLECTION></TDLMESSAGE>"
              "</TDL></DESC><DATA><ROW>1</ROW><ROW>2</ROW></DATA></BODY></ENVELOPE>");
    // A DESC that is not an object is skipped without an error, while the null DATA remains as an
    // empty element.
    EXPECT_EQ(
        request(write_request_map(header, json{{"DATA", nullptr}, {"DESC", "not an object"}})),
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER><BODY><DATA></DATA></BODY>"
        "</ENVELOPE>");
    // Without a body value there is no BODY element at all, not an empty one.
    EXPECT_EQ(request(write_request_map(header, std::nullopt)),
              "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>");
}

TEST(ExportEnvelopes, ReportExportGolden) {
    // The two dates arrive in different forms, 20240401 and 31-Mar-2025, and both must leave as
    // day, month name and year.
    EXPECT_EQ(
        request(
            build_report_export_request("Balance Sheet", "20240401", "31-Mar-2025", "ACME", true)),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
        "<ID>Balance Sheet</ID></HEADER><BODY><DESC><STATICVARIABLES>"
        "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><EXPLODEFLAG>Yes</EXPLODEFLAG>"
        "<SVFROMDATE TYPE=\"Date\">01-Apr-2024</SVFROMDATE><SVTODATE "
        "TYPE=\"Date\">31-Mar-2025</SVTODATE>"
        "<SVCURRENTCOMPANY>ACME</SVCURRENTCOMPANY></STATICVARIABLES></DESC></BODY></ENVELOPE>");
    // A missing start date, a missing company and a false explode flag each leave their element
    // out; no EXPLODEFLAG with No is written.
    EXPECT_EQ(
        request(build_report_export_request("Trial Balance", std::nullopt, "20250331", std::nullopt,
                                            false)),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
        "<ID>Trial Balance</ID></HEADER><BODY><DESC><STATICVARIABLES>"
        "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVTODATE "
        "TYPE=\"Date\">31-Mar-2025</SVTODATE>"
        "</STATICVARIABLES></DESC></BODY></ENVELOPE>");
}

TEST(ExportEnvelopes, DatesInAnotherFormAreRefusedBeforeAnythingIsBuilt) {
    // The dashes make this neither of the two accepted forms, so the message names the value and
    // both forms.
    const auto report =
        build_report_export_request("Profit and Loss", "2024-04-01", std::nullopt, "ACME", false);
    // An assertion that stops the test is needed here, because error() may be read only when the
    // result holds no value.
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(
        describe_tally_error(report.error()),
        "Validation error: Invalid voucher date `2024-04-01`. Expected YYYYMMDD or DD-MMM-YYYY.");
    // The start date is valid and the end date has the right length, but its month digits are 13.
    // One bad date is enough to refuse the whole request, and the message names the month rather
    // than the form.
    const auto vouchers = build_voucher_collection_request("20240401", "20241301", std::nullopt);
    ASSERT_FALSE(vouchers.has_value());
    EXPECT_EQ(
        describe_tally_error(vouchers.error()),
        "Validation error: Invalid voucher date `20241301`. Month must be between 01 and 12.");
}

TEST(ExportEnvelopes, VoucherCollectionGolden) {
    // The collection definition does not depend on dates or company, so both requests below must
    // end in this same text.
    const std::string expected_tail =
        "<TDL><TDLMESSAGE><COLLECTION NAME=\"AllVouchers\" ISFIXED=\"Yes\" FETCHALLFIELDS=\"Yes\">"
        "<TYPE>Voucher</TYPE><NATIVEMETHOD>*, *.*</NATIVEMETHOD>" +
        fetches(
            {"Date", "VoucherNumber", "VoucherTypeName", "Amount", "MasterID", "PartyLedgerName"}) +
        "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    // With no dates given the range is written out from 1900 to 9999, unlike the report builder,
    // which omits a missing date.
    EXPECT_EQ(request(build_voucher_collection_request(std::nullopt, std::nullopt, std::nullopt)),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>EXPORT</"
              "TALLYREQUEST><TYPE>COLLECTION</TYPE>"
              "<ID>All Vouchers</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE "
              "TYPE=\"Date\">01-Jan-1900</SVFROMDATE>"
              "<SVTODATE TYPE=\"Date\">31-Dec-9999</SVTODATE></STATICVARIABLES>" +
                  expected_tail);
    // Mixes both date forms in one call and adds a company, which must follow the dates.
    EXPECT_EQ(
        request(build_voucher_collection_request("20240401", "30-Apr-2024", "ACME")),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>EXPORT</"
        "TALLYREQUEST><TYPE>COLLECTION</TYPE>"
        "<ID>All Vouchers</ID></HEADER><BODY><DESC><STATICVARIABLES>"
        "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE "
        "TYPE=\"Date\">01-Apr-2024</SVFROMDATE>"
        "<SVTODATE TYPE=\"Date\">30-Apr-2024</SVTODATE><SVCURRENTCOMPANY>ACME</SVCURRENTCOMPANY>"
        "</STATICVARIABLES>" +
            expected_tail);
}

TEST(ExportEnvelopes, CompanyDetailsGolden) {
    // The field names are compared in order and in exact letter case, so adding or renaming a
    // fetched field in the builder means changing this list too.
    EXPECT_EQ(
        request(build_company_details_request("ACME")),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>EXPORT</"
        "TALLYREQUEST><TYPE>COLLECTION</TYPE>"
        "<ID>CustomCompanyCollection</ID></HEADER><BODY><DESC><STATICVARIABLES>"
        "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>ACME</SVCURRENTCOMPANY>"
        "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"CustomCompanyCollection\" "
        "ISMODIFY=\"No\" "
        "ISFIXED=\"No\" ISINITIALIZE=\"No\" ISOPTION=\"No\" ISINTERNAL=\"No\" "
        "FETCHALLFIELDS=\"Yes\">"
        "<TYPE>Company</TYPE><NATIVEMETHOD>*, *.*</NATIVEMETHOD>" +
            fetches({"Name",
                     "BasicCompanyFormalName",
                     "GUID",
                     "CompanyNumber",
                     "StartingFrom",
                     "BooksFrom",
                     "AuditedUpto",
                     "CurrencyName",
                     "Email",
                     "Website",
                     "PhoneNumber",
                     "FaxNumber",
                     "Address",
                     "StateName",
                     "CountryName",
                     "CountryISDCode",
                     "Pincode",
                     "GSTRegistrationNumber",
                     "GSTRegistrationType",
                     "IncomeTaxNumber",
                     "IsGSTOn",
                     "IsAccountingOn",
                     "IsInventoryOn",
                     "IsBillWiseOn",
                     "IsPayrollOn",
                     "IsSecurityOn",
                     "PreVisInvoicingOn",
                     "PreVisMultiCurrencyOn"}) +
            "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(ExportEnvelopes, CurrencyCollectionGolden) {
    // No company is passed, so the static variables hold just the export format. The type is
    // expected in capitals here, though the company request writes Company.
    EXPECT_EQ(request(build_currency_collection_request(std::nullopt)),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>EXPORT</"
              "TALLYREQUEST><TYPE>COLLECTION</TYPE>"
              "<ID>CustomCurrencyCollection</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"CustomCurrencyCollection\" ISMODIFY=\"No\" ISFIXED=\"No\" "
              "ISINITIALIZE=\"No\" "
              "ISOPTION=\"No\" ISINTERNAL=\"No\" FETCHALLFIELDS=\"Yes\"><TYPE>CURRENCY</TYPE>"
              "<NATIVEMETHOD>*, *.*</NATIVEMETHOD>" +
                  fetches({"Name", "OriginalName", "MailingName", "ExpandedSymbol", "DecimalSymbol",
                           "DecimalPlaces", "DecimalPlacesForPrinting", "IsSuffix", "HasSpace",
                           "InMillions", "GUID"}) +
                  "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(ExportEnvelopes, CompanyListGolden) {
    // Takes no arguments and fetches only the name; the collection carries a single ISMODIFY
    // attribute and no NATIVEMETHOD, in contrast to the detail requests.
    EXPECT_EQ(request(build_company_list_request()),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>EXPORT</"
              "TALLYREQUEST><TYPE>COLLECTION</TYPE>"
              "<ID>SDKListOfCompanies</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"SDKListOfCompanies\" "
              "ISMODIFY=\"No\"><TYPE>Company</TYPE><FETCH>Name</FETCH>"
              "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

// Every builder that takes a company: blank means none, and an awkward name survives the
// trip through XML unchanged.
TEST(ExportEnvelopes, CompanyIsTrimmedEscapedAndReadsBack) {
    // Wrapping the builders in one function type lets the loop treat them alike, with unneeded
    // arguments fixed inside the lambdas. The generic builder must stay last, because the loop
    // recognises it by its position.
    const std::function<RequestText(std::optional<std::string_view>)> builders[] = {
        [](auto company) {
            return build_report_export_request("Balance Sheet", std::nullopt, std::nullopt, company,
                                               false);
        },
        [](auto company) { return build_company_details_request(company); },
        [](auto company) {
            return build_voucher_collection_request(std::nullopt, std::nullopt, company);
        },
        [](auto company) { return build_currency_collection_request(company); },
        [](auto company) {
            // The generic builder has no company parameter, so the name travels as an ordinary
            // option, and an absent company becomes an empty object.
            return build_export_request(
                "COLLECTION", "Ledger",
                company ? json{{"SVCURRENTCOMPANY", *company}} : json::object());
        },
    };
    // Joins the markup characters, both kinds of quote and text outside ASCII, so an error in
    // escaping or encoding changes what is read back.
    const std::string awkward = "A&B <Traders> \"Sons\" & 'Co' नमस्ते 東京";
    for (std::size_t index = 0; index < std::size(builders); ++index) {
        // True for all but the last entry: with five builders, indexes 0 to 3 are the fixed ones
        // and 4 is the generic one.
        const bool fixed_builder = index + 1 < std::size(builders);
        if (fixed_builder) {
            // A name of spaces alone counts as no company for the fixed builders. The generic one
            // is left out of this check because it passes the spaces on.
            EXPECT_EQ(request(builders[index]("   ")).find("SVCURRENTCOMPANY"), std::string::npos)
                << index;
        }
        // Looks at the raw text, since parsing would turn the entity back into a plain ampersand
        // and hide how it was written.
        EXPECT_NE(
            request(builders[index]("A&B")).find("<SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY>"),
            std::string::npos)
            << index;
        const std::string text = request(builders[index]("  " + awkward + "  "));
        pugi::xml_document document;
        // Stops the test if parsing fails, as the lookups below would have no document to read
        // from.
        ASSERT_TRUE(parse_request(text, document)) << index;
        const std::string company =
            text_at(document, "ENVELOPE/BODY/DESC/STATICVARIABLES/SVCURRENTCOMPANY");
        // The generic builder hands options over unchanged; the fixed builders trim.
        EXPECT_EQ(company, fixed_builder ? awkward : "  " + awkward + "  ") << index;
        // Confirms that the awkward name did not disturb the element beside it.
        EXPECT_EQ(text_at(document, "ENVELOPE/BODY/DESC/STATICVARIABLES/SVEXPORTFORMAT"),
                  "$$SysName:XML");
    }
    // The company list request has no company to pass, so it stands outside the table, but it must
    // not name one either.
    EXPECT_EQ(request(build_company_list_request()).find("SVCURRENTCOMPANY"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::tally_client
