// Judging an export answer before it is read: TallyPrime's refusals are errors with its own
// words, a company it has not loaded is said plainly, and every envelope it serves (a
// collection, an object, a report, an empty company) passes.
#include "tally_client/client/answer_refusal.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::tally_client {
namespace {

// One answer and the verdict expected for it. The name becomes part of the GoogleTest test name,
// so it must be unique in the suite and made of letters and digits, without spaces or punctuation.
struct Case {
    std::string name;
    std::string answer;
    // The refusal's display text; nothing for an answer that serves the request.
    std::optional<std::string> refusal;
};

// Opens a successful answer (STATUS 1) and stops just inside COLLECTION. The tail closes the same
// elements in reverse order, so the two must be changed together.
constexpr std::string_view collection_head =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
    " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
constexpr std::string_view collection_tail = "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

// Records go in as raw XML. An empty string gives the answer of a company that has no such
// records, which must still pass.
std::string collection(std::string_view records) {
    return std::string(collection_head) + std::string(records) + std::string(collection_tail);
}

// The name is inserted as it stands, so a caller has to escape it for XML first: "Bob&apos;s &amp;
// Sons" is passed in, and the message is expected to show Bob's & Sons.
std::string not_loaded(std::string_view name) {
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA>"
           "<LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;" +
           std::string(name) + "&apos;</LINEERROR></DATA></BODY></ENVELOPE>";
}

class ExportAnswerRefusal : public ::testing::TestWithParam<Case> {};

TEST_P(ExportAnswerRefusal, JudgesTheAnswer) {
    const auto refusal = export_answer_refusal(GetParam().answer);
    // An answer that serves the request must give no refusal at all. The message is streamed only
    // when that check fails, which is just when there is a refusal to dereference.
    if (!GetParam().refusal) {
        EXPECT_FALSE(refusal.has_value()) << refusal->message;
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the refusal.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, TallySdkErrorKind::Refused);
    // Compares the complete sentence shown to the user, so a change of wording in the description
    // has to be made in the table too.
    EXPECT_EQ(describe_tally_error(*refusal), *GetParam().refusal);
}

// The cases go from answers that pass to refusals and then to answers without an envelope. A line
// error with words decides even under STATUS 1, as in ALineErrorBesideData, while a blank one is
// ignored. Without words, a header status of 0 is enough, also with spaces around it, but a STATUS
// of 0 within a voucher is not. The lambda at the end names each test after its case instead of by
// number.
INSTANTIATE_TEST_SUITE_P(
    Answers, ExportAnswerRefusal,
    ::testing::Values(
        Case{"ACollection",
             collection("    <GROUP NAME=\"Capital Account\" RESERVEDNAME=\"\"><PARENT TYPE=\"String\">"
                        "&#4; Primary</PARENT></GROUP>\r\n"),
             std::nullopt},
        Case{"AnEmptyCompanysCollection", collection(""), std::nullopt},
        Case{"AnEmptyEnvelope", "<ENVELOPE></ENVELOPE>", std::nullopt},
        Case{"AnEmptyElementEnvelope", "<ENVELOPE/>", std::nullopt},
        Case{"AReportHasNoHeader",
             "<ENVELOPE>\r\n <DSPACCNAME><DSPDISPNAME>Cash</DSPDISPNAME></DSPACCNAME>\r\n"
             " <DSPACCINFO><DSPCLDRAMT><DSPCLDRAMTA>-500.00</DSPCLDRAMTA></DSPCLDRAMT></DSPACCINFO>\r\n"
             "</ENVELOPE>\r\n",
             std::nullopt},
        Case{"AnEmptyReport", "<ENVELOPE>\r\n</ENVELOPE>\r\n", std::nullopt},
        Case{"ADeclarationBeforeTheEnvelope",
             "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n" + collection(""), std::nullopt},
        Case{"AVoucherExportWithItsCounters",
             "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC><CMPINFO>"
             "<VOUCHER>0</VOUCHER></CMPINFO></DESC><DATA><COLLECTION></COLLECTION></DATA></BODY></ENVELOPE>",
             std::nullopt},
        // A field of that name inside the data is no status of the answer.
        Case{"AStatusInsideTheData",
             collection("<VOUCHER NAME=\"1\"><STATUS>0</STATUS></VOUCHER>"), std::nullopt},
        Case{"ABlankLineError",
             "<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><LINEERROR>  </LINEERROR>"
             "</DATA></BODY></ENVELOPE>",
             std::nullopt},
        Case{"TheBareRefusal", "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>\r\n",
             "TallyPrime refused the request: Unknown Request, cannot be processed"},
        Case{"AnEmptyBareRefusal", "<RESPONSE></RESPONSE>",
             "TallyPrime refused the request without giving a reason."},
        Case{"ACompanyThatIsNotLoaded", not_loaded("ACME Traders"),
             "The company \"ACME Traders\" is not open in TallyPrime. Open it in TallyPrime and try again."},
        Case{"ACompanyNameWithAnApostropheAndAnAmpersand", not_loaded("Bob&apos;s &amp; Sons"),
             "The company \"Bob's & Sons\" is not open in TallyPrime. Open it in TallyPrime and try again."},
        Case{"AnUnknownReport",
             "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>"
             "Could not find Report &apos;Day Book&apos;!</LINEERROR></DATA></BODY></ENVELOPE>",
             "TallyPrime refused the request: Could not find Report 'Day Book'!"},
        Case{"StatusZeroWithoutWords",
             "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS> 0 </STATUS></HEADER><BODY></BODY></ENVELOPE>",
             "TallyPrime refused the request without giving a reason (STATUS 0)."},
        // A line error is a refusal whatever else the answer holds.
        Case{"ALineErrorBesideData",
             collection("<GROUP NAME=\"Cash-in-Hand\"></GROUP><LINEERROR>Memory is low</LINEERROR>"),
             "TallyPrime refused the request: Memory is low"},
        Case{"NothingAtAll", "  \r\n", "TallyPrime answered the request with nothing."},
        Case{"NotXml", "not even XML",
             "TallyPrime answered the request without the envelope it asked for: not even XML"},
        Case{"AnotherRoot", "<COLLECTION><GROUP NAME=\"Cash\"/></COLLECTION>",
             "TallyPrime answered the request without the envelope it asked for: "
             "<COLLECTION><GROUP NAME=\"Cash\"/></COLLECTION>"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The company's name can only be taken from this one sentence; other refusals must give nothing,
// so that they keep their own words.
TEST(CompanyOfRefusal, ReadsOnlyTheCompanyLine) {
    EXPECT_EQ(company_of_refusal("Could not set 'SVCurrentCompany' to 'Beta Industries'"),
              "Beta Industries");
    // Surrounding spaces, letter case and a closing full stop make no difference.
    EXPECT_EQ(company_of_refusal(" could not set 'svcurrentcompany' to 'Beta'. "), "Beta");
    // The name runs to the last quote, not the next one, or this company would be cut down to
    // "It".
    EXPECT_EQ(company_of_refusal("Could not set 'SVCurrentCompany' to 'It's Ours'"), "It's Ours");
    EXPECT_EQ(company_of_refusal("Could not find Report 'Day Book'!"), std::nullopt);
    // Without quotes around the name there is no telling where it ends, so nothing is returned.
    EXPECT_EQ(company_of_refusal("Could not set 'SVCurrentCompany' to Beta"), std::nullopt);
}

TEST(IsExportRequest, ByTheFirstTallyRequest) {
    // The envelope is left unclosed here, so the check has to work without a complete document.
    // Spaces around the word are ignored.
    EXPECT_TRUE(is_export_request("<ENVELOPE><HEADER><TALLYREQUEST> Export </TALLYREQUEST>"));
    // The older two-word form counts too, in capitals as well.
    EXPECT_TRUE(is_export_request("<ENVELOPE><HEADER><TALLYREQUEST>EXPORT DATA</TALLYREQUEST>"));
    EXPECT_FALSE(is_export_request("<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST>"));
    EXPECT_FALSE(is_export_request("<ENVELOPE><HEADER><TALLYREQUEST>Import</TALLYREQUEST>"));
    // A request that does not state its kind is not taken for an export.
    EXPECT_FALSE(is_export_request("<ENVELOPE><HEADER></HEADER></ENVELOPE>"));
}

}  // namespace
}  // namespace zorvane::tally_client
