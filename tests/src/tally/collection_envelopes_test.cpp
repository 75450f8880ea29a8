#include "src/tally/collection_envelopes.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "src/tally/import_answer.h"
#include "src/tally/xml_tag_readers.h"

namespace zorvane::tally {
namespace {

TEST(SvCurrentCompanyXml, EscapesTheUntrimmedNameAndOmitsABlankOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {"\u00A0\t", ""},
        {"Acme", "<SVCURRENTCOMPANY>Acme</SVCURRENTCOMPANY>"},
        {" A&B <Pvt> ", "<SVCURRENTCOMPANY> A&amp;B &lt;Pvt&gt; </SVCURRENTCOMPANY>"},
    };
    for (const auto& [company, expected] : cases) {
        EXPECT_EQ(sv_current_company_xml(company), expected) << company;
    }
}

struct CollectionCase {
    std::string company;
    std::string id;
    std::string type;
    std::string fetch;
    std::optional<std::string_view> formula;
    std::string expected;
};

TEST(BuildCollectionRequest, WritesTheWholeEnvelopeOnOneLine) {
    const CollectionCase cases[] = {
        {"", "BooksFrom", "Company", "Name, BooksFrom", std::nullopt,
         "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
         "<TYPE>Collection</TYPE><ID>BooksFrom</ID></HEADER><BODY><DESC><STATICVARIABLES>"
         "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT></STATICVARIABLES><TDL><TDLMESSAGE>"
         "<COLLECTION NAME=\"BooksFrom\" ISMODIFY=\"No\"><TYPE>Company</TYPE>"
         "<FETCH>Name, BooksFrom</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY>"
         "</ENVELOPE>"},
        {" A&B ", "PayableTdsLedger", "Ledger", "Name, Parent, <TDS>", R"($Name = "R&D <Ops>")",
         "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
         "<TYPE>Collection</TYPE><ID>PayableTdsLedger</ID></HEADER><BODY><DESC>"
         "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
         "<SVCURRENTCOMPANY> A&amp;B </SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
         "<COLLECTION NAME=\"PayableTdsLedger\" ISMODIFY=\"No\"><TYPE>Ledger</TYPE>"
         "<FETCH>Name, Parent, &lt;TDS&gt;</FETCH><FILTER>PayableTdsLedgerFilter</FILTER>"
         "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"PayableTdsLedgerFilter\">"
         "$Name = \"R&amp;D &lt;Ops&gt;\"</SYSTEM></TDLMESSAGE></TDL></DESC></BODY>"
         "</ENVELOPE>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_collection_request(c.company, c.id, c.type, c.fetch, c.formula),
                  c.expected);
    }
}

TEST(BuildCollectionRequest, LeavesTheProgramsOwnNamesUnescapedAndBreaksLinesInFormulae) {
    const std::string request =
        build_collection_request("   ", "A&B", "Voucher<Type>", "Name", "$a\n+ $b\r");
    EXPECT_EQ(xml_child_text(request, "ID"), "A&B");
    EXPECT_NE(request.find("<COLLECTION NAME=\"A&B\" ISMODIFY=\"No\"><TYPE>Voucher<Type></TYPE>"),
              std::string::npos);
    EXPECT_NE(request.find("<FILTER>A&BFilter</FILTER>"), std::string::npos);
    EXPECT_NE(request.find("NAME=\"A&BFilter\">$a&#10;+ $b&#13;</SYSTEM>"), std::string::npos);
    EXPECT_EQ(request.find("SVCURRENTCOMPANY"), std::string::npos);
    EXPECT_EQ(request.find('\n'), std::string::npos);
}

TEST(TdlStringText, DropsDoubleQuotesKeepsSpacesAndEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Rent", "Rent"},
        {" \"INV\"-7 ", " INV-7 "},
        {"\"\"", ""},
        {"R&D <Ops> 'x'", "R&amp;D &lt;Ops&gt; 'x'"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(tdl_string_text(text), expected) << text;
    }
}

TEST(BuildLedgerVouchersRequest, FiltersOnOneLedgerWithoutItsDoubleQuotes) {
    EXPECT_EQ(build_ledger_vouchers_request("A&B", "PayableBillVouchers", "Date, MasterID",
                                            " \"Best\" & <Co> "),
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
              "<TYPE>Collection</TYPE><ID>PayableBillVouchers</ID></HEADER><BODY><DESC>"
              "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
              "<SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"PayableBillVouchers\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE>"
              "<FETCH>Date, MasterID</FETCH><FILTER>PayableBillVouchersTouches</FILTER></COLLECTION>"
              "<SYSTEM TYPE=\"Formulae\" NAME=\"PayableBillVouchersTouches\">"
              "$$FilterCount:LedgerEntries:PayableBillVouchersLed &gt; 0</SYSTEM>"
              "<SYSTEM TYPE=\"Formulae\" NAME=\"PayableBillVouchersLed\">"
              "$LedgerName = \" Best &amp; &lt;Co&gt; \"</SYSTEM></TDLMESSAGE></TDL></DESC></BODY>"
              "</ENVELOPE>");
}

TEST(BuildImportRequest, WrapsTheCallersMessageUnchanged) {
    const std::string message =
        R"(<VOUCHER VCHTYPE="Journal" ACTION="Create"><NARRATION>a &amp; b</NARRATION></VOUCHER>)";
    EXPECT_EQ(build_import_request("Acme & Sons", "Vouchers", message),
              "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
              "<IMPORTDATA><REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES>"
              "<SVCURRENTCOMPANY>Acme &amp; Sons</SVCURRENTCOMPANY></STATICVARIABLES>"
              "</REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">" +
                  message + "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
    EXPECT_EQ(build_import_request("  ", "Vouchers", ""),
              "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
              "<IMPORTDATA><REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME>"
              "<STATICVARIABLES></STATICVARIABLES></REQUESTDESC><REQUESTDATA>"
              "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"></TALLYMESSAGE></REQUESTDATA></IMPORTDATA>"
              "</BODY></ENVELOPE>");
}

std::string import_response(std::string_view counters) {
    return "<RESPONSE>" + std::string(counters) + "</RESPONSE>";
}

constexpr std::string_view all_zero =
    "<CREATED>0</CREATED><ALTERED>0</ALTERED><DELETED>0</DELETED><LASTVCHID>0</LASTVCHID>"
    "<LASTMID>0</LASTMID><COMBINED>0</COMBINED><IGNORED>0</IGNORED><ERRORS>0</ERRORS>"
    "<CANCELLED>0</CANCELLED><EXCEPTIONS>0</EXCEPTIONS>";

TEST(ImportSucceeded, NeedsAnImportCounterAndNoSignOfAnError) {
    const std::pair<std::string, bool> cases[] = {
        {import_response("<CREATED>1</CREATED><ERRORS>0</ERRORS><LASTVCHID>812</LASTVCHID>"), true},
        // All counters 0 with nothing against it: TallyPrime had nothing to change.
        {import_response(all_zero), true},
        {"<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DATA>"
         "<IMPORTRESULT><ALTERED>1</ALTERED></IMPORTRESULT></DATA></BODY></ENVELOPE>",
         true},
        {import_response("<ALTERED>1</ALTERED><LINEERROR>   </LINEERROR>"), true},
        // No import result at all.
        {"", false},
        {"   ", false},
        {"<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>", false},
        {"<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><COMPANY>x</COMPANY>"
         "</DATA></BODY></ENVELOPE>",
         false},
        {import_response("<CREATED> </CREATED>"), false},
        {import_response("<created>1</created>"), false},
        // Error signs.
        {import_response("<CREATED>0</CREATED><ERRORS>1</ERRORS>"), false},
        {import_response("<CREATED>1</CREATED><EXCEPTIONS>2</EXCEPTIONS>"), false},
        {import_response("<CREATED>0</CREATED><LINEERROR>Ledger 'X' does not exist!</LINEERROR>"),
         false},
        {"<LINEERROR>Could not set 'SVCurrentCompany' to 'Acme'</LINEERROR>", false},
        {"<ENVELOPE><HEADER><STATUS>0</STATUS></HEADER><BODY><DATA>" + std::string(all_zero) +
             "</DATA></BODY></ENVELOPE>",
         false},
        {"<Status>0</Status>" + import_response(all_zero), false},
        {"<status>0</status>" + import_response("<CREATED>1</CREATED>"), false},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(import_succeeded(answer), expected) << answer;
    }
}

TEST(ResponseExcerpt, CollapsesWhiteSpaceAndCutsByCharacters) {
    const std::string three_hundred_letters(300, 'x');
    std::string rupee_signs;
    for (int i = 0; i < 300; ++i) {
        rupee_signs += "\u20B9";
    }
    struct Case {
        std::string answer;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"a\n\tb   c\r\n", 240, "a b c"},
        {"  <A>\n  <B>1</B>\n</A>  ", 240, "<A> <B>1</B> </A>"},
        {"\u00A0a\u2003b\u3000", 240, "a b"},
        {"short", 240, "short"},
        {three_hundred_letters, 240, std::string(240, 'x')},
        {rupee_signs, 240, rupee_signs.substr(0, 240 * 3)},
        {"ab cd", 3, "ab "},
        {"ab   cd", 4, "ab c"},
        {"abc", 0, ""},
        {"", 240, ""},
        {" \n\t ", 240, ""},
    };
    for (const auto& [answer, limit, expected] : cases) {
        EXPECT_EQ(response_excerpt(answer, limit), expected) << answer;
    }
}

TEST(DescribeImportRejection, PhrasesTheRefusalForTheUser) {
    const std::string errors_answer = import_response(
        "<CREATED>0</CREATED><ALTERED>0</ALTERED><DELETED>0</DELETED><ERRORS>1</ERRORS>"
        "<EXCEPTIONS>0</EXCEPTIONS>");
    const std::string exceptions_answer =
        "<RESPONSE>\n  <CREATED>0</CREATED>\n  <EXCEPTIONS>2</EXCEPTIONS>\n</RESPONSE>";
    const std::string long_answer = import_response("<ERRORS>-1</ERRORS>" + std::string(400, 'z'));
    const std::pair<std::string, std::string> cases[] = {
        {errors_answer,
         "Tally did not create the Journal: Tally reported created=0, altered=0, deleted=0, "
         "errors=1, exceptions=0. Response: " +
             errors_answer},
        {exceptions_answer,
         "Tally did not create the Journal: Tally reported created=0, altered=0, deleted=0, "
         "errors=0, exceptions=2. Response: <RESPONSE> <CREATED>0</CREATED> "
         "<EXCEPTIONS>2</EXCEPTIONS> </RESPONSE> Tally gave no reason. In Tally open Alt+Y, "
         "then All Exceptions, to see why."},
        {import_response("<ERRORS>2</ERRORS><LINEERROR>Voucher date is missing.</LINEERROR>"
                         "<LINEERROR> Ledger 'Rent' does not exist! </LINEERROR>"),
         "Tally did not create the Journal: Voucher date is missing.; Ledger 'Rent' does not "
         "exist!"},
        {long_answer,
         "Tally did not create the Journal: Tally reported created=0, altered=0, deleted=0, "
         "errors=-1, exceptions=0. Response: " +
             long_answer.substr(0, 240)},
        {"", "Tally did not create the Journal: Tally gave no import result."},
        {"<html>\n<body>Service\nUnavailable</body>\n</html>",
         "Tally did not create the Journal: Tally gave no import result. Response: <html> "
         "<body>Service Unavailable</body> </html>"},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(describe_import_rejection(answer, "Tally did not create the Journal"), expected)
            << answer;
    }
}

}  // namespace
}  // namespace zorvane::tally
