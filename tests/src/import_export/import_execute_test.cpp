// The import: TallyPrime's answers judged row by row, the rows' own checks, the counts and
// the capped list, and the stop once TallyPrime no longer answers, against the TallyPrime
// double with a gateway runtime of the test's own.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"
#include "src/import_export/import_execute.h"
#include "tests/fakes/fake_xml.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/closed_port.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

using namespace std::chrono_literals;
using tally_client::ImportResult;
using Kind = ImportRowOutcome::Kind;

// Each set of counters goes through both outcome functions, so the table shows where masters and
// vouchers part. With created=0 and altered=1 a master counts as altered while a voucher fails,
// and with every counter at zero a master is unchanged while a voucher fails.
TEST(ImportOutcome, MastersAndVouchersAreJudgedByTheirCounters) {
    struct Case {
        ImportResult result;
        Kind master;
        std::string master_failure;
        Kind voucher;
        std::string voucher_failure;
    };
    // The arguments are created, altered, errors and exceptions in that order, then the line
    // errors, so counters(1, 0, 0, 3) is one record created with three exceptions.
    const auto counters = [](std::int64_t created, std::int64_t altered, std::int64_t errors,
                             std::int64_t exceptions, std::vector<std::string> lines = {}) {
        ImportResult result;
        result.created = created;
        result.altered = altered;
        result.errors = errors;
        result.exceptions = exceptions;
        result.line_errors = std::move(lines);
        return result;
    };
    // Exceptions refuse a row even when errors is 0 and created is 1. The voucher's message then
    // gives the exceptions and the master's leaves them out. When there are line errors, they are
    // joined with "; " and take the place of the counter text.
    const Case cases[] = {
        {counters(1, 0, 0, 0), Kind::created, "", Kind::created, ""},
        {counters(0, 1, 0, 0), Kind::altered, "", Kind::failed,
         "Tally rejected voucher (created=0, errors=0, exceptions=0)"},
        {counters(0, 0, 0, 0), Kind::unchanged, "", Kind::failed,
         "Tally rejected voucher (created=0, errors=0, exceptions=0)"},
        {counters(0, 0, 2, 0), Kind::failed, "Tally rejected group (created=0, errors=2)",
         Kind::failed, "Tally rejected voucher (created=0, errors=2, exceptions=0)"},
        {counters(1, 0, 0, 3), Kind::failed, "Tally rejected group (created=1, errors=0)",
         Kind::failed, "Tally rejected voucher (created=1, errors=0, exceptions=3)"},
        {counters(1, 0, 1, 0, {"Group 'X' does not exist!", "second"}), Kind::failed,
         "Group 'X' does not exist!; second", Kind::failed, "Group 'X' does not exist!; second"},
        // A line error alone refuses the row, whatever the counters say.
        {counters(1, 0, 0, 0, {"odd"}), Kind::failed, "odd", Kind::failed, "odd"},
    };
    // The failure text is compared for the accepted kinds too, where it has to be empty.
    for (const auto& c : cases) {
        const auto master = master_import_outcome(c.result, "group");
        EXPECT_EQ(master.kind, c.master) << c.master_failure;
        EXPECT_EQ(master.failure, c.master_failure);
        const auto voucher = voucher_import_outcome(c.result);
        EXPECT_EQ(voucher.kind, c.voucher) << c.voucher_failure;
        EXPECT_EQ(voucher.failure, c.voucher_failure);
    }
    // The word in the message is the one the caller passes in, so the same function serves groups
    // and ledgers.
    EXPECT_EQ(master_import_outcome(counters(0, 0, 1, 0), "ledger").failure,
              "Tally rejected ledger (created=0, errors=1)");
}

// Each run writes a CSV file, imports it through the double's port with the harness's runtime and
// hands back the result. The double, its company model and the recorded entries last for the whole
// test, so requests and created records add up over several runs; the next test starts with a new
// fixture.
class ImportAgainstTheDouble : public ::testing::Test {
  protected:
    // A port is passed only to lead the import away from the double, as the test with TallyPrime
    // stopped does. The voucher type stands for the parameter that serves rows without a type of
    // their own.
    ImportExecuteResult run(const std::string& csv, ImportEntityType entity, ImportFieldMap fields,
                            std::optional<std::string> voucher_type = std::nullopt,
                            std::optional<std::uint16_t> port = std::nullopt) {
        // Each run writes to the same name, so a test that loops over cases sees only the rows of
        // its latest call.
        testing::write_file(folder / "import.csv", csv);
        // The closing true is the confirm flag, the last member of the params.
        const ImportExecuteParams params{(folder / "import.csv").string(),
                                         ImportMapping{std::move(fields)}, entity,
                                         std::move(voucher_type), true};
        auto result = import_execute_blocking(
            params, {"127.0.0.1", port.value_or(tally.fake->port()), "ACME Traders"},
            tally.harness.runtime);
        // GoogleTest evaluates the streamed text only when the expectation fails, so error() is
        // asked for only when there is no value.
        EXPECT_TRUE(result.has_value()) << result.error();
        // EXPECT_TRUE does not stop the test, so a failed import falls back to an empty result and
        // the caller's own expectations can still run.
        return result.value_or(ImportExecuteResult{});
    }

    // The requests that reached the double, as text.
    [[nodiscard]] std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : tally.fake->requests()) {
            // A request without text is kept as an empty string, so that index n stays the nth
            // request and the size stays the number of requests.
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }

    // The double's server is tally.fake, the company data it answers from is tally.model, and
    // tally.harness holds the runtime, the clock and the recorded entries.
    masters::MastersFakeTally tally;
    testing::TempFolder folder;
};

// The key is the field of the import and the value is the CSV header it is read from. A mapped
// column may be absent from the file: other tests use this map with files that have no
// opening_balance column.
const ImportFieldMap ledger_fields{
    {"name", "name"}, {"parent", "parent"}, {"opening_balance", "opening_balance"}};
// Here the headers differ from the field names: debit_ledger is read from the column "debit", and
// voucher_type from "type".
const ImportFieldMap voucher_fields{{"date", "date"},       {"debit_ledger", "debit"},
                                    {"credit_ledger", "credit"}, {"amount", "amount"},
                                    {"voucher_type", "type"},    {"narration", "narration"},
                                    {"voucher_number", "number"}};

TEST_F(ImportAgainstTheDouble, LedgersCreatedRefusedAndUnsent) {
    const auto result = run("name,parent,opening_balance\n"
                            "=1+2,Sundry Debtors,\n"
                            "Orphan,Nowhere Group,\n"
                            ",Sundry Debtors,\n"
                            "Odd Balance,Sundry Debtors,abc\n"
                            "Opening,Sundry Debtors,-1500.5\n",
                            ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(records::encode_reply(result),
              R"({"entityType":"ledger","created":2,"altered":0,"errors":3,"lineErrors":[)"
              R"({"row":3,"message":"Group 'Nowhere Group' does not exist!"},)"
              R"({"row":4,"message":"missing name"},)"
              R"({"row":5,"message":"opening_balance is not a number: abc"}]})");
    // Rows refused by their own checks send nothing.
    const auto texts = request_texts();
    // The three requests are for "=1+2", Orphan and Opening. This is an ASSERT because texts[2] is
    // read next.
    ASSERT_EQ(texts.size(), 3U);
    // The third request belongs to the last row. Its balance keeps both its minus sign and its
    // single decimal.
    EXPECT_NE(texts[2].find("<OPENINGBALANCE>-1500.5</OPENINGBALANCE>"), std::string::npos)
        << texts[2];
    const auto company = tally.model.company("ACME Traders");
    ASSERT_TRUE(company.has_value());
    // Opening was created last, so the ledger before it comes from the first row. Its name looks
    // like a formula and is still stored as plain text.
    EXPECT_EQ(company->ledgers[company->ledgers.size() - 2].name, "=1+2");
    // The refused Orphan is among these calls, since it was the double that refused it; the rows
    // stopped by their own checks are not.
    EXPECT_EQ(tally.calls(), std::vector<std::string>(3, "import_execute create_ledger"));
    // This is the 30 second limit that SlowTallyPrime uses up by moving the clock.
    EXPECT_EQ(tally.harness.entries.at(0).timeout_ms, 30000);
}

// A cell that looks like a character reference is the user's text: TallyPrime must not read
// "&#4;" as the mark of its own reserved names, in the name or anywhere else.
TEST_F(ImportAgainstTheDouble, ACellLikeAReferenceIsImportedAsItsText) {
    const auto result = run("name,parent,opening_balance\n&#4; Primary,Sundry Debtors,\n",
                            ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(result.created, 1U);
    const auto texts = request_texts();
    ASSERT_EQ(texts.size(), 1U);
    // An ampersand escaped for XML gives "&amp;#4;", which does not contain "&#4;". Finding the
    // bare form would mean that the cell had gone out as a character reference.
    EXPECT_EQ(texts[0].find("&#4;"), std::string::npos) << texts[0];
    const auto company = tally.model.company("ACME Traders");
    ASSERT_TRUE(company.has_value());
    // Once the double has read the XML, the name is again exactly what stood in the cell.
    EXPECT_EQ(company->ledgers.back().name, "&#4; Primary");
}

TEST_F(ImportAgainstTheDouble, GroupsWithAndWithoutParent) {
    // An empty parent does not refuse a group: "Top Level" is one of the two created. The last row
    // names a group the company already has.
    const auto result = run("name,parent\nRegional Debtors,Sundry Debtors\nTop Level,\n"
                            "Sundry Debtors,Current Assets\n",
                            ImportEntityType::group, {{"name", "name"}, {"parent", "parent"}});
    EXPECT_EQ(result.created, 2U);
    EXPECT_EQ(result.line_errors,
              (std::vector<ImportLineError>{{4, "Group 'Sundry Debtors' already exists!"}}));
    // The duplicate was sent as well. It is TallyPrime's answer that refuses it, not a check made
    // beforehand.
    EXPECT_EQ(tally.calls(), std::vector<std::string>(3, "import_execute create_group"));
}

TEST_F(ImportAgainstTheDouble, VoucherAmountsAreSentToTheCent) {
    // "inf" is a form that many number parsers accept, so it has to be refused by name. The amount
    // 0.001 is above zero, but to the cent it is 0.00, and it is refused as not greater than 0.
    const auto result = run("date,debit,credit,amount,type,narration,number\n"
                            "20240415,Cash,Globex Corp,150000.07,Receipt,Part payment,R-9\n"
                            "20240415,Cash,Globex Corp,inf,Receipt,,\n"
                            "20240415,Cash,Globex Corp,0.001,Receipt,,\n",
                            ImportEntityType::voucher, voucher_fields);
    EXPECT_EQ(records::encode_reply(result),
              R"({"entityType":"voucher","created":1,"altered":0,"errors":2,"lineErrors":[)"
              R"({"row":3,"message":"amount is not a number: inf"},)"
              R"({"row":4,"message":"amount must be greater than 0"}]})");
    const auto texts = request_texts();
    ASSERT_EQ(texts.size(), 1U);
    const auto& sent = texts[0];
    // The positions of the two ledger names serve twice: to check that the debit entry comes
    // first, and as starting points for the searches for the amounts.
    const auto debit = sent.find("<LEDGERNAME>Cash</LEDGERNAME>");
    const auto credit = sent.find("<LEDGERNAME>Globex Corp</LEDGERNAME>");
    ASSERT_NE(debit, std::string::npos) << sent;
    ASSERT_NE(credit, std::string::npos) << sent;
    EXPECT_LT(debit, credit);
    // The debit side carries the negative amount and the credit side the positive one. The two
    // searches cannot match the same text, because the minus sign follows directly after the tag.
    EXPECT_NE(sent.find("<AMOUNT>-150000.07</AMOUNT>", debit), std::string::npos) << sent;
    EXPECT_NE(sent.find("<AMOUNT>150000.07</AMOUNT>", credit), std::string::npos) << sent;
    EXPECT_NE(sent.find("<VOUCHERNUMBER>R-9</VOUCHERNUMBER>"), std::string::npos);
    EXPECT_NE(sent.find("<NARRATION>Part payment</NARRATION>"), std::string::npos);
    // The row's single date is also sent as the effective date.
    EXPECT_NE(sent.find("<EFFECTIVEDATE>20240415</EFFECTIVEDATE>"), std::string::npos);
    EXPECT_EQ(tally.calls(), std::vector<std::string>{"import_execute create_voucher"});
}

TEST_F(ImportAgainstTheDouble, VoucherRowChecksBeforeAnythingIsSent) {
    // This map has no narration or number, so the cases hold only the five columns that the checks
    // are about.
    const ImportFieldMap fields{{"date", "date"},
                                {"debit_ledger", "debit"},
                                {"credit_ledger", "credit"},
                                {"amount", "amount"},
                                {"voucher_type", "type"}};
    struct Case {
        std::string row;  // date,debit,credit,amount,type
        std::optional<std::string> parameter;
        std::string error;
    };
    // The third case lacks both the debit ledger and the amount and reports only the ledger, which
    // fixes the order of the checks. The quotes around "1,000" keep it one cell, so the refusal is
    // for the comma in the number. In the last case a type parameter of blanks counts as none.
    const Case cases[] = {
        {",Cash,Rent,10,Payment", std::nullopt, "missing date"},
        {"2024-04-01,Cash,Rent,10,Payment", std::nullopt, "date must be YYYYMMDD, got: 2024-04-01"},
        {"20240401,,Rent,,Payment", std::nullopt, "missing debit_ledger"},
        {"20240401,Cash,,10,Payment", std::nullopt, "missing credit_ledger"},
        {"20240401,Cash,Rent,,Payment", std::nullopt, "missing amount"},
        {"20240401,Cash,Rent,nan,Payment", std::nullopt, "amount is not a number: nan"},
        {"20240401,Cash,Rent,\"1,000\",Payment", std::nullopt, "amount is not a number: 1,000"},
        {"20240401,Cash,Rent,-5,Payment", std::nullopt, "amount must be greater than 0"},
        {"20240401,Cash,Rent,0,Payment", std::nullopt, "amount must be greater than 0"},
        {"20240401,Cash,Rent,10,", std::nullopt, "missing voucher_type"},
        {"20240401,Cash,Rent,10,", " \t", "missing voucher_type"},
    };
    for (const auto& [row, parameter, error] : cases) {
        const auto result = run("date,debit,credit,amount,type\n" + row + "\n",
                                ImportEntityType::voucher, fields, parameter);
        EXPECT_EQ(result.line_errors, (std::vector<ImportLineError>{{2, error}})) << row;
    }
    // The count covers all the runs of the loop, so it has to be read before the run below sends
    // anything.
    EXPECT_EQ(tally.fake->request_count(), 0U);

    // The parameter serves rows without a type of their own; TallyPrime judges the rest.
    const auto judged = run("date,debit,credit,amount,type\n"
                            "20240401,Rent,Cash,10,\n"
                            "20240401,Rent,Nobody,10,Payment\n",
                            ImportEntityType::voucher, fields, "Payment");
    // The first row has an empty type and is created with "Payment" from the parameter. The second
    // has a type of its own but names a ledger the company lacks, which only TallyPrime can tell.
    EXPECT_EQ(judged.created, 1U);
    ASSERT_EQ(judged.line_errors.size(), 1U);
    EXPECT_EQ(judged.line_errors[0].row, 3U);
    EXPECT_NE(judged.line_errors[0].message.find("Nobody"), std::string::npos)
        << judged.line_errors[0].message;
}

TEST_F(ImportAgainstTheDouble, FiftyFailuresAmongSixtyAreCountedAndFortyListed) {
    std::string csv = "name,parent\n";
    // Rows 0, 6, 12 and so on up to 54 are the new ones, 10 of the 60, which leaves 50 to fail.
    for (int row = 0; row < 60; ++row) {
        // Every sixth row is new; the others name a group TallyPrime does not know.
        csv += "Ledger " + std::to_string(row) + (row % 6 == 0 ? ",Sundry Debtors\n" : ",Nowhere\n");
    }
    const auto result = run(csv, ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(result.created, 10U);
    EXPECT_EQ(result.errors, 50U);
    // Only the list is capped: errors still counts all 50 failures.
    ASSERT_EQ(result.line_errors.size(), 40U);
    EXPECT_EQ(result.line_errors.front(), (ImportLineError{3, "Group 'Nowhere' does not exist!"}));
    // The 40th failure is row 48 of the data (line 49): five failures in every six rows.
    EXPECT_EQ(result.line_errors.back().row, 49U);
    // A full list does not end the import. The rows after the 40th failure are sent too.
    EXPECT_EQ(tally.fake->request_count(), 60U);
}

TEST_F(ImportAgainstTheDouble, AScriptedAnswerDecidesTheRow) {
    // A scripted answer is given in place of the model's. The row below would be created by the
    // model, so the refusal can only come from these counters.
    tally.fake->script(fakes::FakeAnswer::text(
        "<ENVELOPE><BODY><DATA><IMPORTRESULT><CREATED>0</CREATED><ALTERED>0</ALTERED>"
        "<ERRORS>0</ERRORS><EXCEPTIONS>0</EXCEPTIONS></IMPORTRESULT></DATA></BODY></ENVELOPE>"));
    const auto voucher = run("date,debit,credit,amount,type\n20240401,Rent,Cash,10,Payment\n",
                             ImportEntityType::voucher, voucher_fields);
    EXPECT_EQ(voucher.line_errors,
              (std::vector<ImportLineError>{
                  {2, "Tally rejected voucher (created=0, errors=0, exceptions=0)"}}));

    // The same answer to a ledger is no change: counted nowhere.
    tally.fake->script(fakes::FakeAnswer::text(
        "<ENVELOPE><BODY><DATA><IMPORTRESULT><CREATED>0</CREATED><ALTERED>0</ALTERED>"
        "<ERRORS>0</ERRORS></IMPORTRESULT></DATA></BODY></ENVELOPE>"));
    // This answer names only ALTERED. The missing CREATED and ERRORS count as zero, so the row is
    // altered and not failed.
    tally.fake->script(fakes::FakeAnswer::text(
        "<ENVELOPE><BODY><DATA><IMPORTRESULT><ALTERED>1</ALTERED></IMPORTRESULT></DATA></BODY>"
        "</ENVELOPE>"));
    // The scripted answers are used in order: the one with zeros goes to Cash and the one with
    // ALTERED at 1 to Rent.
    const auto ledgers = run("name,parent\nCash,Cash-in-Hand\nRent,Indirect Expenses\n",
                             ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(records::encode_reply(ledgers),
              R"({"entityType":"ledger","created":0,"altered":1,"errors":0,"lineErrors":[]})");
}

TEST_F(ImportAgainstTheDouble, WithTallyPrimeStoppedEveryRowFailsAndTheImportAnswers) {
    const std::uint16_t down = zorvane::testing::closed_loopback_port();
    // Four rows are one more than the three time-outs that stop an import, so this also shows that
    // refused connections do not count towards the stop.
    const auto result = run("name,parent\nA,Sundry Debtors\nB,Sundry Debtors\nC,Sundry Debtors\n"
                            "D,Sundry Debtors\n",
                            ImportEntityType::ledger, ledger_fields, std::nullopt, down);
    EXPECT_EQ(result.created, 0U);
    EXPECT_EQ(result.errors, 4U);
    ASSERT_EQ(result.line_errors.size(), 4U);
    for (const auto& error : result.line_errors) {
        // Through the capture relay a refused connection reads as the relay's answer.
        EXPECT_EQ(error.message,
                  "HTTP error: HTTP 502: Tally relay: Connection refused (os error 111)");
    }
    // One entry for each row: every row was tried.
    EXPECT_EQ(tally.harness.entries.size(), 4U);
}

// TallyPrime that takes the whole time-out over the requests `slow` picks and then drops the
// connection; the others are answered by the company model.
class SlowTallyPrime : public ImportAgainstTheDouble {
  protected:
    // The function is given the number of the request, starting at 1, and says whether that
    // request times out.
    void answer_slowly(std::function<bool(int)> slow) {
        // The function is captured by copy because the responder is still called after
        // answer_slowly has returned.
        tally.fake->set_responder([this, slow](const fakes::RecordedRequest& request) {
            if (slow(++served)) {
                // Only the harness's clock moves, so the time-out passes without the test waiting
                // for it.
                tally.harness.clock.advance(30s);
                // Both returns are wrapped in the same way, since a lambda without a declared
                // return type must return one type.
                return std::optional(fakes::FakeAnswer::broken(fakes::AnswerBreakage::CloseWithoutAnswer));
            }
            return std::optional(tally.model.answer(request));
        });
    }

    std::atomic<int> served = 0;
};

TEST_F(SlowTallyPrime, ThreeTimeOutsInARowStopTheImport) {
    answer_slowly([](int) { return true; });
    std::string csv = "name,parent\n";
    for (int row = 0; row < 6; ++row) {
        csv += "Ledger " + std::to_string(row) + ",Sundry Debtors\n";
    }
    // The row without a name is placed after the point where the import stops, to show what
    // becomes of a faulty row there.
    csv += ",no name\n";
    const auto result = run(csv, ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(tally.fake->request_count(), 3U);
    EXPECT_EQ(result.created, 0U);
    // Three rows that timed out, three good rows not sent and the one without a name make seven.
    EXPECT_EQ(result.errors, 7U);
    ASSERT_EQ(result.line_errors.size(), 7U);
    // The third row was sent and keeps its own failure. The message about rows not sent begins
    // with the row after it.
    EXPECT_EQ(result.line_errors[2].message,
              "HTTP error: HTTP 502: Tally relay: Tally closed the connection with no answer")
        << result.line_errors[2].message;
    for (std::size_t index = 3; index < 7; ++index) {
        EXPECT_EQ(result.line_errors[index],
                  (ImportLineError{static_cast<std::uint32_t>(index + 2),
                                   std::string(import_rest_not_sent_message)}));
    }
    // The record says "timeout" although the message given to the row reads as an HTTP 502.
    for (const auto& entry : tally.harness.entries) {
        EXPECT_EQ(entry.outcome, "timeout");
    }
}

TEST_F(SlowTallyPrime, OnlyTimeOutsInARowCount) {
    // Every request but the third times out. The answered third starts the count again, and
    // a row refused before anything is sent neither counts nor breaks the run: the stop comes
    // after the sixth request.
    answer_slowly([](int request) { return request != 3; });
    // A and B time out, C is answered, then D, E and F time out with the nameless row between E
    // and F. G and H are never sent.
    const auto result = run("name,parent\nA,Sundry Debtors\nB,Sundry Debtors\nC,Sundry Debtors\n"
                            "D,Sundry Debtors\nE,Sundry Debtors\n,no name\nF,Sundry Debtors\n"
                            "G,Sundry Debtors\nH,Sundry Debtors\n",
                            ImportEntityType::ledger, ledger_fields);
    EXPECT_EQ(tally.fake->request_count(), 6U);
    EXPECT_EQ(result.created, 1U);
    // All rows but C are errors: five time-outs, the nameless row and the two not sent.
    EXPECT_EQ(result.errors, 8U);
    ASSERT_EQ(result.line_errors.size(), 8U);
    EXPECT_EQ(result.line_errors[4], (ImportLineError{7, "missing name"}));
    // This is F, whose time-out brings the stop. It was sent, so it reports that time-out.
    EXPECT_NE(result.line_errors[5].message, import_rest_not_sent_message);
    EXPECT_EQ(result.line_errors[6], (ImportLineError{9, std::string(import_rest_not_sent_message)}));
    EXPECT_EQ(result.line_errors[7], (ImportLineError{10, std::string(import_rest_not_sent_message)}));
}

TEST_F(ImportAgainstTheDouble, AFileThatCannotBeReadSendsNothing) {
    // The call is made directly because run expects a result. A file that cannot be opened fails
    // the whole import and gives no list of rows.
    const auto result = import_execute_blocking(
        {(folder / "missing.csv").string(), {}, ImportEntityType::group, std::nullopt, true},
        {"127.0.0.1", tally.fake->port(), std::nullopt}, tally.harness.runtime);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "failed to open CSV: No such file or directory (os error 2)");
    EXPECT_TRUE(tally.harness.entries.empty());
}

}  // namespace
}  // namespace zorvane::import_export
