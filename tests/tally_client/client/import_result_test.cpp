/*
 * Checks how answers from TallyPrime are read: the outcome of an import, a single counter, and the
 * first company name in a list. Each test runs a table of inputs against expected values. Readers
 * do not report broken XML as an error; they keep what was read before the break, and an answer
 * without usable content gives a default ImportResult or no name.
 */
#include "tally_client/client/import_result.h"

#include <string>

#include <gtest/gtest.h>

#include "tally_client/client/answer_values.h"
#include "tally_client/client/company_list.h"

namespace zorvane::tally_client {
namespace {

// The body is inserted as it is, without escaping, so that cases can contain entities, comments
// and mismatched tags.
std::string response(std::string_view body) {
    return "<RESPONSE>" + std::string(body) + "</RESPONSE>";
}

// Starts from a default ImportResult, so a case names only the fields that differ from it. The
// parameter is a plain function pointer, which accepts only lambdas without captures.
ImportResult with(void (*change)(ImportResult&)) {
    ImportResult result;
    change(result);
    return result;
}

// Text belongs to the element whose start tag was read last, until any end tag clears it. A
// self-closed child does not take over: in the CREATED case with a self-closed X the 4 counts, but
// after a separate end tag of X the 4 is dropped.
TEST(ReadImportResult, FollowsTheCurrentElementRule) {
    struct Case {
        const char* why;
        std::string answer;
        ImportResult expected;
    };
    // A repeated counter replaces the earlier one, so 3 followed by "many" ends as 0, not 3. In
    // the fault case the end tag of B does not match the open A, so reading stops there: CREATED
    // keeps its 2 and ALTERED never becomes 9.
    const Case cases[] = {
        {"typical answer",
         response("<CREATED>1</CREATED><ALTERED>0</ALTERED><LASTVCHID>123</LASTVCHID>"),
         with([](ImportResult& r) {
             r.created = 1;
             r.last_voucher_id = "123";
         })},
        {"every counter and both ids",
         response(
             "<CREATED>1</CREATED><ALTERED>2</ALTERED><DELETED>3</DELETED><COMBINED>4</COMBINED>"
             "<IGNORED>5</IGNORED><ERRORS>-6</ERRORS><CANCELLED>7</CANCELLED><EXCEPTIONS>8</"
             "EXCEPTIONS>"
             "<LASTMID> 0042 </LASTMID><LASTVCHID>9</LASTVCHID>"),
         with([](ImportResult& r) {
             // Each counter has a different value, so two fields mixed up by the reader would
             // show. The negative ERRORS value is kept as it is.
             r.created = 1, r.altered = 2, r.deleted = 3, r.combined = 4;
             r.ignored = 5, r.errors = -6, r.cancelled = 7, r.exceptions = 8;
             r.last_master_id = "0042";  // identifiers stay texts
             r.last_voucher_id = "9";
         })},
        {"a later counter that is not a number gives 0",
         response("<CREATED>3</CREATED><CREATED>many</CREATED>"), ImportResult{}},
        {"two line errors in document order",
         response("<LINEERROR>first</LINEERROR><X/><LINEERROR> second </LINEERROR>"),
         with([](ImportResult& r) {
             r.line_errors = {"first", "second"};
         })},
        {"empty CREATED tag and blank LINEERROR change nothing",
         response("<CREATED/><LINEERROR>   </LINEERROR>"), ImportResult{}},
        {"text after an empty-element child still counts", response("<CREATED><X/>4</CREATED>"),
         with([](ImportResult& r) { r.created = 4; })},
        {"text after a child's end tag belongs to no element",
         response("<CREATED><X></X>4</CREATED>"), ImportResult{}},
        {"element names are case-sensitive", response("<Created>5</Created>"), ImportResult{}},
        {"cut in the middle of a tag keeps what was read", "<RESPONSE><CREATED>2</CREATED><ALTER",
         with([](ImportResult& r) { r.created = 2; })},
        {"fault ends the reading", response("<CREATED>2</CREATED><A></B><ALTERED>9</ALTERED>"),
         with([](ImportResult& r) { r.created = 2; })},
        {"empty answer", "", ImportResult{}},
        {"not XML at all", "TallyPrime is busy", ImportResult{}},
        {"undefined entity in a line error adds nothing",
         response("<LINEERROR>Ledger &foo; missing</LINEERROR><LINEERROR>A &amp; B</LINEERROR>"),
         with([](ImportResult& r) { r.line_errors = {"A & B"}; })},
        {"control character references are decoded", response("<LINEERROR>&#4; Any</LINEERROR>"),
         with([](ImportResult& r) { r.line_errors = {"\x04 Any"}; })},
        {"text split by a comment is two texts", response("<LINEERROR>a<!-- -->b</LINEERROR>"),
         with([](ImportResult& r) {
             // The comment cuts the text into two runs, and each run becomes its own line error
             // instead of being joined to "ab".
             r.line_errors = {"a", "b"};
         })},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(read_import_result(answer), expected) << why;
    }
}

TEST(ParseCounter, AcceptsOnlyASignedDecimalThatFits64Bits) {
    struct Case {
        std::string text;
        std::int64_t expected;
    };
    // Both ends of the 64-bit range are accepted, and one step above the maximum gives 0 instead
    // of being clamped. Because unreadable text also gives 0, a caller cannot tell it from a real
    // zero.
    const Case cases[] = {
        {"7", 7},
        {"  7 ", 7},
        {"+5", 5},
        {"-2", -2},
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"12345678901234567890", 0},
        {"1,234", 0},
        {"1.0", 0},
        {"-", 0},
        {"+", 0},
        {"+-1", 0},
        {"--1", 0},
        {"\u20B9"
         "5",
         0},
        {"five", 0},
        {"", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_counter(text), expected) << text;
    }
}

TEST(ReadCompanyList, GivesTheFirstCompanyName) {
    struct Case {
        const char* why;
        std::string answer;
        std::optional<std::string> expected;
    };
    // The NAME attribute is tried first; if it is blank or missing, the first NAME element with
    // text at any depth inside the company is used. Plain white space around a name is trimmed,
    // but the character from a control reference stays. In the malformed case the wrong end tag
    // stops the reading before "Late" is reached, so there is no name.
    const Case cases[] = {
        {"NAME attribute",
         "<ENVELOPE><COMPANY NAME=\" Acme &amp; Sons \"><X/></COMPANY></ENVELOPE>", "Acme & Sons"},
        {"empty-element company", "<L><COMPANY NAME=\"Solo\"/></L>", "Solo"},
        {"blank attribute, then a NAME element inside the company",
         "<COMPANY NAME=\"   \"><NAME>Beta Traders</NAME></COMPANY>", "Beta Traders"},
        {"NAME nested deeper inside the company", "<COMPANY><A><NAME>Deep</NAME></A></COMPANY>",
         "Deep"},
        {"NAME outside any company is passed over",
         "<NAME>Stray</NAME><COMPANY><NAME>Real</NAME></COMPANY>", "Real"},
        {"first of two companies", "<COMPANY NAME=\"One\"/><COMPANY NAME=\"Two\"/>", "One"},
        {"blank NAME element is passed over", "<COMPANY><NAME> </NAME><NAME>Two</NAME></COMPANY>",
         "Two"},
        {"text after a child's end tag is not a name", "<COMPANY><NAME><B></B>x</NAME></COMPANY>",
         std::nullopt},
        {"name in a control reference", "<COMPANY NAME=\"&#4; Main\"/>", "\x04 Main"},
        {"no companies", "<ENVELOPE><BODY/></ENVELOPE>", std::nullopt},
        {"malformed before the first name", "<ENVELOPE><COMPANY></ENV><NAME>Late</NAME>",
         std::nullopt},
        {"cut after the first name", "<COMPANY NAME=\"Kept\"><NAME>x</NA", "Kept"},
        {"empty answer", "", std::nullopt},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(read_company_list(answer), expected) << why;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
