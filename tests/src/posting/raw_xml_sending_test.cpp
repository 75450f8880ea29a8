// Raw envelopes: what is refused before sending, how the call is labelled and logged, and
// that TallyPrime's text comes back as it was, errors included.
#include "src/posting/raw_xml_sending.h"

#include <gtest/gtest.h>

#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// Exercises the sending of caller-written XML at two levels. The envelope check and the label
// builder are called alone, on strings. The blocking call then runs against the double, where the
// returned answer, the newest log entry and the recorded request text are compared. That last test
// sends this envelope twice to one double, so the second send depends on what the first one
// created.
constexpr std::string_view ledger_import =
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
    "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME "
    "Traders</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
    "<LEDGER NAME=\"Courier\" ACTION=\"Create\"><NAME>Courier</NAME><PARENT>Indirect Expenses</PARENT>"
    "</LEDGER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

TEST(RawXmlSending, EnvelopesAreCheckedBeforeSending) {
    // The header is valid and 33 MiB of spaces follow it, so size is what gets this envelope
    // refused.
    const std::string big = "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER>" +
                            std::string(33u * 1024 * 1024, ' ') + "x</ENVELOPE>";
    const std::pair<std::string, std::string> cases[] = {
        {" \r\n\t ", "envelope is required"},
        {big, "envelope is larger than 32 MiB"},
        {"<ENVELOPE><BODY/></ENVELOPE>", "envelope has no HEADER with a TALLYREQUEST"},
        {"<ENVELOPE><HEADER><VERSION>1</VERSION></HEADER><TALLYREQUEST>Export</TALLYREQUEST></ENVELOPE>",
         "envelope has no HEADER with a TALLYREQUEST"},
        {"<ENVELOPE><HEADER><TALLYREQUEST> </TALLYREQUEST></HEADER></ENVELOPE>",
         "envelope has no HEADER with a TALLYREQUEST"},
        {"  <ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>\n",
         "ok <ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST></HEADER></ENVELOPE>"},
    };
    // A passing envelope is compared as "ok " plus the returned text, so one string covers both
    // outcomes. The last case also shows that the blanks around an envelope are trimmed.
    for (const auto& [envelope, expected] : cases) {
        const auto checked = check_sendable_envelope(envelope);
        EXPECT_EQ(checked ? "ok " + std::string(*checked) : checked.error(), expected)
            << envelope.substr(0, 80);
    }
}

TEST(RawXmlSending, PurposesLabelTheCall) {
    EXPECT_EQ(send_xml_operation_label(std::nullopt), "tally_send_xml");
    EXPECT_EQ(send_xml_operation_label("   "), "tally_send_xml");
    EXPECT_EQ(send_xml_operation_label("  check ledger "), "tally_send_xml:check ledger");
}

TEST(RawXmlSending, TheAnswerComesBackAsTextAndTheLogNamesTheRequest) {
    PostingDouble double_;
    // The connection names Other Co while the envelope names ACME Traders. The comparison of the
    // sent bytes below shows that the connection's company is not written into the envelope.
    auto sent = tally_send_xml_blocking(double_.tally.connection("Other Co"), ledger_import,
                                        " check ledger ", double_.tally.harness.runtime);
    ASSERT_TRUE(sent.has_value()) << sent.error();
    EXPECT_NE(sent->answer.find("<CREATED>1</CREATED>"), std::string::npos) << sent->answer;
    EXPECT_TRUE(sent->books_changed);
    const auto& entry = double_.tally.harness.entries.back();
    EXPECT_EQ(entry.operation, "tally_send_xml:check ledger");
    EXPECT_EQ(entry.call, "post_xml");
    // The kind is put together from the envelope itself: its TALLYREQUEST, its REPORTNAME and the
    // ACTION of its LEDGER.
    EXPECT_EQ(entry.request_kind, "Import Data All Masters Create");
    EXPECT_EQ(entry.timeout_ms, 120000);
    // Sent byte for byte: it names its company.
    EXPECT_EQ(double_.tally.fake->requests().back().text, std::string(ledger_import));

    // A refusal is an answer like any other.
    auto again = tally_send_xml_blocking(double_.tally.connection(), ledger_import, std::nullopt,
                                         double_.tally.harness.runtime);
    // The call succeeds although the import was refused, since the double still holds Courier from
    // the first send. Callers learn of the refusal from the answer text, and books_changed stays
    // false.
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_NE(again->answer.find("<LINEERROR>Ledger &apos;Courier&apos; already exists!</LINEERROR>"),
              std::string::npos)
        << again->answer;
    EXPECT_FALSE(again->books_changed);
}

}  // namespace
}  // namespace zorvane::posting
