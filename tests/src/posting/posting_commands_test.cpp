// `tally_post_vouchers` as `zorvane call` runs it: the company argument routes every request,
// the rows come back in order, and the day-book and group caches are emptied exactly when
// TallyPrime's books may have changed.
#include "src/posting/posting_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/src/posting/posting_double.h"
#include "tests/support/command_fixture.h"

namespace zorvane::posting {
namespace {

class PostVouchersCommand : public testing::CommandFixture {
  protected:
    // The double is a member and exists before SetUp runs, so its port can go into the config. The
    // saved company differs from the one the tests name: a request that ignored the command's
    // company argument would carry Other Co.
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(double_.tally.fake->port()) + "}"),
                  "null");
        ASSERT_EQ(call("tally_set_company", R"({"company":"Other Co"})"), "null");
        // Something in both caches, as a read before the posting would have left it.
        context->tally.store_group_cache("ACME Traders", {});
        // The generation is read in the same call, so it is current and the entry is accepted. An
        // empty day book is enough, since the tests ask whether an entry exists, not what is in
        // it.
        context->documents->day_book.store_if_current(context->documents->day_book.generation(),
                                                      "ACME Traders", std::nullopt, std::nullopt,
                                                      std::make_shared<const std::vector<tally_client::TallyVoucher>>());
    }

    // True needs both caches filled; one emptied cache makes it false.
    bool caches_hold_entries() const {
        return context->tally.cached_groups("ACME Traders").has_value() &&
               context->documents->day_book.holds_entry();
    }

    PostingDouble double_;
};

TEST_F(PostVouchersCommand, WritesGoToTheNamedCompanyAndEmptyTheCaches) {
    const std::string reply = call("tally_post_vouchers", R"({"company":"ACME Traders","rows":[
        {"rowId":"row1","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Initech Supplies",
         "amount":500.40,"direction":"dr","narration":"NEFT A&B","counterpartyParent":"Sundry Creditors"},
        {"rowId":"row2","date":"2024-05-02","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":1,"direction":"dr","narration":""},
        {"rowId":"row3","date":"20240503","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":200000.01,"direction":"dr","narration":""}]})");
    const fakes::FakeCompany acme = double_.acme();
    // Two of the three rows create a voucher, so the last two vouchers belong to row1 and row3.
    const std::string first_id = std::to_string(acme.vouchers[acme.vouchers.size() - 2].master_id);
    const std::string last_id = std::to_string(acme.vouchers.back().master_id);
    // A bad row gets its refusal in its own place and does not stop the rows after it: row2 fails
    // on its dashed date, with null for type and id, and row3 is still posted. Row1's message also
    // names the bill it was set against.
    EXPECT_EQ(reply,
              R"([{"rowId":"row1","ok":true,"message":"Created Payment voucher ()" + first_id +
                  R"x() (against INV-9 (500.40))","voucherType":"Payment","lastVoucherId":")x" + first_id +
                  R"x("},{"rowId":"row2","ok":false,"message":"date must be YYYYMMDD, got: 2024-05-02",)x"
                  R"x("voucherType":null,"lastVoucherId":null},{"rowId":"row3","ok":true,"message":)x"
                  R"x("Created Payment voucher ()x" + last_id + R"x()","voucherType":"Payment","lastVoucherId":")x" +
                  last_id + R"("}])");
    EXPECT_TRUE(double_.tally.model.unanswered_requests().empty());
    // Other Co is the saved company, so finding it in a request would mean that the argument had
    // not reached it.
    for (const auto& request : double_.tally.fake->requests()) {
        EXPECT_EQ(request.text.value_or("").find("Other Co"), std::string::npos);
    }
    EXPECT_EQ(acme.vouchers.back().entries[0].amount, "-200000.01");
    EXPECT_FALSE(context->tally.cached_groups("ACME Traders").has_value());
    EXPECT_FALSE(context->documents->day_book.holds_entry());
}

TEST_F(PostVouchersCommand, NothingCreatedKeepsTheCaches) {
    // Zero created and one error: the row fails with TallyPrime's line error, and as nothing was
    // written the caches stay valid.
    double_.answer_next_import(import_answer(0, 0, 1, {"Ledger 'Rent' does not exist!"}));
    const std::string reply = call("tally_post_vouchers", R"({"company":"ACME Traders","rows":[
        {"rowId":"a","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",
         "amount":5,"direction":"dr","narration":""}]})");
    EXPECT_NE(reply.find(R"("ok":false,"message":"Ledger 'Rent' does not exist! Tally response:)"),
              std::string::npos)
        << reply;
    EXPECT_TRUE(caches_hold_entries());
}

TEST_F(PostVouchersCommand, NoRowsIsRefused) {
    EXPECT_EQ(call("tally_post_vouchers", R"({"rows":[]})"), "error: rows is required");
    // The refusal comes before any request, so there is no reason to empty the caches.
    EXPECT_TRUE(double_.tally.fake->requests().empty());
    EXPECT_TRUE(caches_hold_entries());
}

TEST_F(PostVouchersCommand, RawEnvelopesGoToTheNamedCompany) {
    // Has no STATICVARIABLES, so the company found in the sent request must have been put in by
    // the command.
    const std::string envelope =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>All Masters</REPORTNAME></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
        "<LEDGER NAME=\"Courier\" ACTION=\"Create\"><PARENT>Indirect Expenses</PARENT></LEDGER>"
        "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
    const std::string reply = call(
        "tally_send_xml", nlohmann::json{{"envelope", "\n" + envelope + " "}, {"purpose", "new ledger"},
                                         {"company", "ACME Traders"}}.dump());
    // TallyPrime's answer, passed through as it came: its bare RESPONSE of counters.
    EXPECT_TRUE(reply.starts_with("\"<RESPONSE>")) << reply;
    EXPECT_NE(reply.find("<CREATED>1</CREATED>"), std::string::npos) << reply;
    const auto acme = double_.acme();
    EXPECT_EQ(acme.ledgers.back().name, "Courier");
    EXPECT_NE(double_.tally.fake->requests().back().text.value_or("").find(
                  "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"),
              std::string::npos);
    // A raw import that created a ledger counts as a change to the books, just as a posted voucher
    // does.
    EXPECT_FALSE(caches_hold_entries());

    // Both refusals below must leave this count as it is: the envelope is checked for content and
    // for its HEADER before it is sent.
    const std::size_t sent = double_.tally.fake->requests().size();
    EXPECT_EQ(call("tally_send_xml", R"({"envelope":"<ENVELOPE><BODY/></ENVELOPE>"})"),
              "error: envelope has no HEADER with a TALLYREQUEST");
    EXPECT_EQ(call("tally_send_xml", R"({"envelope":"  "})"), "error: envelope is required");
    EXPECT_EQ(double_.tally.fake->requests().size(), sent);
}

TEST_F(PostVouchersCommand, RestoringAVoucherAnswersItsLabel) {
    // The party line of -1000 is split into -600 and -400, so the restored voucher can be checked
    // for its bills and not just for the line total.
    const std::string snapshot =
        R"({"masterId":"50","alterId":"7","guid":null,"date":"20240601","voucherType":"Payment",)"
        R"("voucherNumber":"P-9","narration":"Advance","partyLedger":"Initech Supplies","entries":[)"
        R"({"ledger":"Initech Supplies","amount":-1000,"isParty":true,"bills":[{"name":"INV-7",)"
        R"("billType":"Agst Ref","amount":-600},{"name":"On Account","billType":"On Account","amount":-400}]},)"
        R"({"ledger":"HDFC Bank","amount":1000,"isParty":false,"bills":[]}]})";
    EXPECT_EQ(call("tally_restore_voucher",
                   R"({"company":"  ","snapshot":)" + snapshot + R"(,"expectedAlterId":"7"})"),
              "error: company is required");
    // expectedAlterId guards against overwriting a newer edit: the voucher is at version 7, so a
    // caller who read version 6 is refused, and the caches stay because nothing was written. The
    // same call with 7 goes through.
    EXPECT_EQ(call("tally_restore_voucher",
                   R"({"company":"ACME Traders","snapshot":)" + snapshot + R"(,"expectedAlterId":"6"})"),
              "error: Payment 50 was changed in Tally since it was read (version 6 → 7). Review it in "
              "Tally first.");
    EXPECT_TRUE(caches_hold_entries());
    EXPECT_EQ(call("tally_restore_voucher",
                   R"({"company":"ACME Traders","snapshot":)" + snapshot + R"(,"expectedAlterId":"7"})"),
              R"("Restored Payment P-9 to how it was before")");
    EXPECT_FALSE(caches_hold_entries());
    const fakes::FakeCompany acme = double_.acme();
    const auto& bills = acme.vouchers.back().entries.front().bills;
    ASSERT_EQ(bills.size(), 2U);
    EXPECT_EQ(bills[0].amount, "-600.00");
    EXPECT_EQ(bills[1].amount, "-400.00");
}

TEST_F(PostVouchersCommand, DeletingAVoucherInTheNamedCompany) {
    // The date has blanks around it and must still find the voucher of 20240430.
    const std::string reply = call(
        "tally_delete_voucher",
        R"({"params":{"date":" 20240430 ","voucherType":"Payment","voucherNumber":"P-1"},"company":"ACME Traders"})");
    EXPECT_EQ(reply, R"x({"ok":true,"message":"Deleted voucher P-1","deleted":1,"lastVoucherId":null})x");
    for (const auto& voucher : double_.acme().vouchers) {
        EXPECT_NE(voucher.voucher_number, "P-1");
    }
    EXPECT_FALSE(caches_hold_entries());
    // The parameters may also come as an array in the order date, type, number. This one is
    // refused for a date of seven digits.
    EXPECT_EQ(call("tally_delete_voucher", R"({"params":["2024043","Payment","P-1"]})"),
              "error: date must be YYYYMMDD, got: 2024043");
}

TEST_F(PostVouchersCommand, ReplacingALedgerReadsTheDayBookAfresh) {
    const std::string arguments =
        R"({"date":"20240501","voucherType":"receipt","voucherNumber":"R-1","fromLedger":"HDFC Bank",)"
        R"("toLedger":"ICICI Bank","from":"20240501","to":"20240531","company":"ACME Traders"})";
    // Nothing is asked of TallyPrime when nothing changes, reachable or not.
    EXPECT_EQ(call("tally_replace_voucher_ledger",
                   R"({"date":"20240501","voucherType":"Receipt","voucherNumber":"R-1",)"
                   R"("fromLedger":"HDFC Bank","toLedger":"hdfc bank"})"),
              R"({"ok":true,"message":"Ledger unchanged"})");
    // Until a status check has succeeded TallyPrime counts as not reachable, and the refusal sends
    // nothing, not even a probe. That is why tally_check_status is called before the real attempt.
    EXPECT_EQ(call("tally_replace_voucher_ledger", arguments), "error: TallyPrime is not reachable");
    EXPECT_TRUE(double_.tally.fake->requests().empty());

    EXPECT_NE(call("tally_check_status").find(R"("running":true)"), std::string::npos);
    // A day book read before someone changed the voucher in TallyPrime.
    tally_client::TallyVoucher stale;
    stale.voucher_type_name = "Receipt";
    stale.date = "20240501";
    stale.voucher_number = "R-1";
    // The 999.0 is a marker: the voucher in the double has 1180.00, so an update built from the
    // cached day book would show the wrong amount below.
    stale.ledger_entries = {{"HDFC Bank", 999.0, true, false, false}, {"Globex Corp", 999.0, false, true, true}};
    // Stored under the same company and period as the arguments, so that a lookup in the cache
    // would find it.
    context->documents->day_book.store_if_current(
        context->documents->day_book.generation(), "ACME Traders", "20240501", "20240531",
        std::make_shared<const std::vector<tally_client::TallyVoucher>>(std::vector{stale}));

    // The type is matched without regard to case, and the message repeats it as given, receipt
    // rather than Receipt.
    EXPECT_EQ(call("tally_replace_voucher_ledger", arguments),
              R"x({"ok":true,"message":"Updated receipt R-1"})x");
    const fakes::FakeCompany acme = double_.acme();
    for (const auto& voucher : acme.vouchers) {
        if (voucher.voucher_number == "R-1") {
            EXPECT_EQ(voucher.entries.at(0).ledger_name, "ICICI Bank");
            EXPECT_EQ(voucher.entries.at(0).amount, "-1180.00");
            // Swapping the ledger on one line must not cost the other line its bills.
            EXPECT_EQ(voucher.entries.at(1).bills.size(), 2U);
        }
    }
    EXPECT_FALSE(context->documents->day_book.holds_entry());
}

TEST_F(PostVouchersCommand, CheckingAJournalAnswersItsFindings) {
    // A blank company is an error of the call, while problems in the journal itself come back as a
    // list of findings.
    EXPECT_EQ(call("tally_check_journal",
                   R"({"input":{"company":" ","date":"20240601","lines":[]}})"),
              "error: company is required.");
    // The side is lower-cased but its dot is kept, so "dr." is no known side; the second dot in
    // the message ends the sentence. A difference of one cent, 100.00 against 100.01, is enough to
    // count as unbalanced.
    EXPECT_EQ(call("tally_check_journal",
                   R"({"input":{"company":"ACME Traders","date":"20240601","narration":null,"lines":[)"
                   R"({"ledger":"Rent","side":"Dr.","amount":100},{"ledger":"HDFC Bank","side":"cr","amount":100.01}]}})"),
              R"(["Line 1 side must be debit or credit, not dr..","Debits 100.00 and credits 100.01 must be equal."])");
    // Findings that follow from the input alone are answered without asking TallyPrime, and
    // neither call so far got past those checks.
    EXPECT_TRUE(double_.tally.fake->requests().empty());
    // The input, its lines and the adjustment can be arrays with the fields in order, null
    // standing for a field left out.
    EXPECT_EQ(call("tally_check_journal",
                   R"({"input":["ACME Traders","20240601",null,[["input igst","dr",180,18,1000],)"
                   R"(["Initech Supplies","cr",180,null,null]],["Increase in Input Tax Credit",null]]})"),
              "[]");
    for (const auto& request : double_.tally.fake->requests()) {
        EXPECT_NE(request.text.value_or("").find("<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"),
                  std::string::npos);
    }
    // A check writes nothing to the books, so the caches stay.
    EXPECT_TRUE(caches_hold_entries());
}

TEST_F(PostVouchersCommand, RecordingAJournalInTheNamedCompany) {
    // Ledger and nature are typed in lower case; the voucher must carry TallyPrime's spelling, and
    // so must the nature in the reply. The credit line leaves out both GST fields, as a line
    // without GST may.
    const std::string input =
        R"({"input":{"company":"ACME Traders","date":"20240601","lines":[)"
        R"({"ledger":"input igst","side":"dr","amount":180,"gstRate":18,"taxableValue":1000},)"
        R"({"ledger":"Initech Supplies","side":"cr","amount":180}],)"
        R"("statAdjustment":{"nature":"increase in input tax credit"}}})";
    const std::string reply = call("tally_record_journal", input);
    const fakes::FakeCompany acme = double_.acme();
    const fakes::FakeVoucher& journal = acme.vouchers.back();
    const std::string id = std::to_string(journal.master_id);
    const std::string number = journal.voucher_number.value_or("");
    EXPECT_EQ(reply, R"({"masterId":")" + id + R"(","voucherNumber":")" + number +
                         R"(","date":"20240601","total":180.0,"taxAdjustment":"Increase in Input Tax Credit",)"
                         R"("verified":true,"message":"Recorded Journal )" + number +
                         " for 180.00 on 20240601 (MasterID " + id +
                         R"(), stat adjustment: Increase in Input Tax Credit"})");
    EXPECT_EQ(journal.entries.at(0).ledger_name, "Input IGST");
    EXPECT_EQ(journal.entries.at(0).amount, "-180.00");
    EXPECT_EQ(journal.tax_adjustment, "Increase in Input Tax Credit");
    EXPECT_FALSE(caches_hold_entries());
}

TEST_F(PostVouchersCommand, AJournalCreatedWithoutItsMasterIdStillEmptiesTheCaches) {
    const std::string input =
        R"({"input":{"company":"ACME Traders","date":"20240601","lines":[)"
        R"({"ledger":"Rent","side":"dr","amount":10},{"ledger":"HDFC Bank","side":"cr","amount":10}]}})";
    // A journal refused for its findings comes first, to show that the caches survive an error
    // when nothing was created.
    EXPECT_EQ(call("tally_record_journal",
                   R"({"input":{"company":"ACME Traders","date":"20240601","lines":[)"
                   R"({"ledger":"Petty Cash","side":"dr","amount":10},{"ledger":"HDFC Bank","side":"cr","amount":10}]}})"),
              "error: No ledger named Petty Cash in Tally.");
    EXPECT_TRUE(caches_hold_entries());
    // One created and no MasterID: the reply is an error, yet the caches must go, because the
    // journal is in the books. Whether the call succeeded is therefore not what decides about
    // emptying them.
    double_.answer_next_import(import_answer(1, 0, 0));
    EXPECT_EQ(call("tally_record_journal", input),
              "error: Tally created the Journal but did not return its MasterID");
    EXPECT_FALSE(caches_hold_entries());
}

}  // namespace
}  // namespace zorvane::posting
