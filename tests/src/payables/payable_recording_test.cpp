// Recording a supplier invoice in the double: the masters it creates, the bill checks, the
// numbering with its retries and log line, the read-back, re-pointing a payment, and how many
// gateway calls a recording takes.
#include "src/payables/payable_recording.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/reply_encoders.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/file_text.h"

namespace zorvane::payables {
namespace {

using records::PayableExpenseLineInput;

// A fixture that does not load is a non-fatal failure with the loader's error, and the test goes
// on with an empty list. Code that calls front() on the result, or reads ACME Traders from the
// double, relies on the load having worked.
std::vector<fakes::FakeCompany> recording_companies() {
    auto companies =
        fakes::load_fake_companies_file(fakes::payable_recording_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

// The double over the recording company, with a queue of answers a test puts in place of the
// model's for its voucher imports, and the connection's own company "Other Co", known but not
// loaded, so a request that does not name the payable's company is refused where it shows.
struct RecordingDouble {
    // The responder set here captures this, so the double has to stay at the address it was built
    // at; the mutex member already rules out copying and moving it.
    explicit RecordingDouble(std::vector<fakes::FakeCompany> companies = recording_companies(),
                             fakes::FakeCompanyModelOptions options = {})
        : tally(std::move(companies), options) {
        // Each request is tried in a fixed order: first the cut-off for bill reads, then the
        // queued import answers, then the model. The first that applies decides the answer.
        tally.fake->set_responder([this](const fakes::RecordedRequest& request) {
            const std::string text = request.text.value_or("");
            // Both elements must match, so imports of masters are not taken for voucher imports. A
            // queued answer therefore waits for the voucher, while ledger creation and the
            // bill-wise switch still reach the model.
            const bool voucher_import =
                request.element_text("TALLYREQUEST").value_or("") == "Import Data" &&
                request.element_text("REPORTNAME").value_or("") == "Vouchers";
            // The countdown and the queue are changed while answering, and the guard stays held
            // through the model's answer too, so requests are answered one at a time.
            std::lock_guard guard(lock);
            // The ID is compared first, so other requests do not touch the countdown. Starting at
            // 1, the first bill read finds 1 and passes, leaving 0; the second finds 0 and is cut
            // off, leaving -1, which lets later reads through again.
            if (request.element_text("ID").value_or("") == "PayableBills" && bill_reads_left >= 0 &&
                bill_reads_left-- == 0) {
                return std::optional<fakes::FakeAnswer>(
                    fakes::FakeAnswer::broken(fakes::AnswerBreakage::CloseWithoutAnswer));
            }
            // A queued answer is used once, first in first out. The model does not see the request
            // it replaces, so no voucher appears in its company for that import.
            if (voucher_import && !import_answers.empty()) {
                fakes::FakeAnswer answer = std::move(import_answers.front());
                import_answers.pop_front();
                return std::optional<fakes::FakeAnswer>(std::move(answer));
            }
            return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
        });
        // The port comes from the fake that is already a member, so it has to exist before the
        // connection is filled in.
        state.update_connection([&](tally::TallyConnection& connection) {
            connection = tally::TallyConnection{"127.0.0.1", tally.fake->port(), "Other Co"};
        });
    }

    // Runs the two production steps in order: validation against the state, then the recording
    // with the validated payable moved in. The check on validation does not stop the function
    // before the payable is dereferenced, so pass only input that validates; refusals by
    // validation are tested through validate_payable_input itself.
    PayableOutcome record(const RecordPayableInput& input) {
        auto payable = validate_payable_input(input, state);
        EXPECT_TRUE(payable.has_value()) << payable.error();
        return record_payable_in_tally(std::move(*payable), tally.harness.log,
                                       tally.harness.runtime);
    }

    // Counts from the start of the double, over all its recordings. To measure one recording, take
    // the count before it and subtract.
    [[nodiscard]] std::size_t requests() const { return tally.fake->requests().size(); }

    // Counts voucher import requests from the given index on, whatever they were answered, so
    // refused attempts and retries count as well. Pass an earlier requests() value to look at one
    // recording, or 0 for the whole test.
    [[nodiscard]] std::size_t imports_since(std::size_t from) const {
        const auto all = tally.fake->requests();
        std::size_t count = 0;
        for (std::size_t at = from; at < all.size(); ++at) {
            count += all[at].element_text("REPORTNAME").value_or("") == "Vouchers" ? 1 : 0;
        }
        return count;
    }

    // Returns a copy of the company as it is at this moment. Keep it in a local while using
    // pointers or references into it, and fetch it again after another recording to see the new
    // vouchers.
    [[nodiscard]] fakes::FakeCompany acme() const { return *tally.model.company("ACME Traders"); }

    // Gives the data part of the log entries whose source is voucher-number, in file order.
    // Parsing runs without exceptions: a line that is not JSON comes back as a discarded value,
    // fails is_object and is skipped. That test must stay first, because value() throws on
    // anything but an object.
    [[nodiscard]] std::vector<nlohmann::json> number_log_lines() const {
        std::vector<nlohmann::json> lines;
        for (const std::string& line :
             zorvane::testing::read_lines(tally.harness.log_folder.path() / "sablewick.log")) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.value("source", "") == "voucher-number") {
                lines.push_back(parsed["data"]);
            }
        }
        return lines;
    }

    masters::MastersFakeTally tally;
    tally::TallyState state;
    std::mutex lock;
    std::deque<fakes::FakeAnswer> import_answers;
    // The open-bill read after this many is cut off; -1 cuts none.
    int bill_reads_left = -1;
};

// Rent 1000 from Initech Supplies, numbered by the Purchase series.
RecordPayableInput plain_input(const std::string& invoice) {
    RecordPayableInput input;
    input.company = "ACME Traders";
    input.date = "20250405";
    input.invoice_number = invoice;
    // Written in lower case on purpose of the lookup: the ledger in the company is "Initech
    // Supplies", and results are expected in that spelling.
    input.supplier_ledger = "initech supplies";
    input.expense_ledger = "Rent";
    input.taxable_amount = 1000.0;
    return input;
}

// Courier Charges 7000 (a new ledger under Indirect Expenses), CGST and SGST 500 each, settled
// with the payment of 10000 on account (MasterID 60).
RecordPayableInput full_input() {
    RecordPayableInput input = plain_input("INV-501");
    // The expense ledger and the taxable amount of 1000 from plain_input stay set, but the lines
    // take their place: the party amount comes to 7000 + 500 + 500 = 8000, without the 1000.
    input.expense_lines = std::vector<PayableExpenseLineInput>{
        {"Courier Charges", 7000.0, "Indirect Expenses", std::nullopt}};
    input.gst_lines = {{"cgst", "Input CGST", 500.0}, {"sgst", "Input SGST", 500.0}};
    // The spaces are part of the case: the MasterID has to be trimmed before payment 60 can be
    // found.
    input.settle_with = " 60 ";
    return input;
}

// Returns the first voucher whose type and reference match exactly, case included, or nullptr. The
// pointer goes into the company passed in, so that company must be a named object that outlives
// it, not the temporary from acme().
const fakes::FakeVoucher* find_voucher(const fakes::FakeCompany& company, std::string_view type,
                                       std::string_view reference) {
    for (const fakes::FakeVoucher& voucher : company.vouchers) {
        if (voucher.voucher_type_name == type && voucher.reference.value_or("") == reference) {
            return &voucher;
        }
    }
    return nullptr;
}

// Three recordings share one double, and each relies on what the one before left behind: the first
// takes number 1 and switches the supplier to bill-wise, the second takes number 2 without a
// switch, and the third collides with the second's bill. Splitting or reordering them changes the
// expected numbers and request counts.
TEST(PayableRecording, AFullRecordingCreatesSwitchesPostsAndSettles) {
    RecordingDouble tally;
    PayableOutcome outcome = tally.record(full_input());
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_TRUE(outcome.wrote_to_tally);
    const RecordPayableResult& result = *outcome.result;
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.voucher_type, "Purchase");
    EXPECT_EQ(result.voucher_number, "PUR/0001");
    EXPECT_EQ(result.supplier_ledger, "Initech Supplies");
    // True because this recording had to switch the existing supplier ledger to bill-wise; the
    // next recording for the same supplier expects false.
    EXPECT_TRUE(result.billwise_enabled);
    EXPECT_EQ(result.created_ledgers, (std::vector<std::string>{"Courier Charges"}));
    EXPECT_EQ(result.party_amount, 8000.0);
    ASSERT_TRUE(result.settlement.has_value());
    // The payment holds 10000 on account and the invoice is 8000, so the whole invoice is covered
    // and 2000 stays on account.
    EXPECT_EQ(result.settlement->applied, 8000.0);
    EXPECT_EQ(result.settlement->voucher_number, "PY-1");
    EXPECT_EQ(result.bill_outstanding, 0.0);
    // The model's GUID contains the MasterID, so this shows that the GUID and the MasterID in the
    // result belong to the same voucher.
    EXPECT_EQ(result.guid, "fake-voucher-" + result.master_id);
    EXPECT_EQ(result.message,
              "Recorded INV-501 as a payable of 8000.00 to Initech Supplies (Purchase PUR/0001, "
              "MasterID " +
                  result.master_id + "). Settled 8000.00 with Payment PY-1 on 20250401");
    // Ledgers (2), creation batch (3), bill-wise switch (2), open bills, supplier profile (2),
    // series, used numbers, import, read-back, re-pointing (4), second bill read.
    EXPECT_EQ(tally.requests(), 19u);
    EXPECT_TRUE(tally.tally.model.unanswered_requests().empty());

    const fakes::FakeCompany acme = tally.acme();
    const fakes::FakeVoucher* purchase = find_voucher(acme, "Purchase", "INV-501");
    ASSERT_NE(purchase, nullptr);
    EXPECT_EQ(purchase->voucher_number, "PUR/0001");
    // The supplier's entry comes first in the purchase and carries a positive amount, which is a
    // credit here; the supplier's entry in a payment is negative, a debit.
    EXPECT_EQ(purchase->entries.at(0).ledger_name, "Initech Supplies");
    EXPECT_EQ(purchase->entries.at(0).amount, "8000.00");
    ASSERT_EQ(purchase->entries.at(0).bills.size(), 1u);
    EXPECT_EQ(purchase->entries.at(0).bills[0].name, "INV-501");
    EXPECT_EQ(purchase->entries.at(0).bills[0].bill_type, "New Ref");
    EXPECT_EQ(purchase->entries.at(0).bills[0].amount, "8000.00");
    // The iterator is dereferenced without a check, so the fixture must keep its payment with
    // MasterID 60.
    const fakes::FakeVoucher& payment = *std::ranges::find_if(
        acme.vouchers, [](const fakes::FakeVoucher& voucher) { return voucher.master_id == 60; });
    // Re-pointing splits the one on-account amount in two: -8000.00 against the invoice, then the
    // rest of -2000.00 still on account. Together they must remain -10000.00, or the payment's
    // entries would no longer balance.
    ASSERT_EQ(payment.entries.at(0).bills.size(), 2u);
    EXPECT_EQ(payment.entries[0].bills[0].name, "INV-501");
    EXPECT_EQ(payment.entries[0].bills[0].bill_type, "Agst Ref");
    EXPECT_EQ(payment.entries[0].bills[0].amount, "-8000.00");
    EXPECT_EQ(payment.entries[0].bills[1].name, "On Account");
    EXPECT_EQ(payment.entries[0].bills[1].amount, "-2000.00");
    for (const fakes::FakeMaster& ledger : acme.ledgers) {
        if (ledger.name == "Initech Supplies") {
            EXPECT_EQ(ledger.fields.at("ISBILLWISEON"), "Yes");
        }
        if (ledger.name == "Courier Charges") {
            EXPECT_EQ(ledger.parent, "Indirect Expenses");
        }
    }
    // One recording writes one numbering line, however many attempts it took; the attempts are a
    // field in it.
    const auto lines = tally.number_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["attempts"], 1);
    EXPECT_EQ(lines[0]["outcome"], "created");
    EXPECT_EQ(lines[0]["sent"], "PUR/0001");
    EXPECT_EQ(lines[0]["prefix"], "PUR/");
    EXPECT_EQ(lines[0]["periodFrom"], "20250401");
    // No number of the series is in use yet in the period from 20250401, so numbering starts at 1
    // and gives PUR/0001.
    EXPECT_EQ(lines[0]["usedCount"], 0);
    EXPECT_EQ(lines[0]["userSet"], false);

    // A plain one takes the Part's minimum of requests and the next number.
    std::size_t before = tally.requests();
    outcome = tally.record(plain_input("INV-502"));
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->voucher_number, "PUR/0002");
    // Nothing was settled with this invoice, so the full 1000 is still open.
    EXPECT_EQ(outcome.result->bill_outstanding, 1000.0);
    EXPECT_FALSE(outcome.result->billwise_enabled);
    // There is no ledger to create, no switch to make and no payment to re-point this time, which
    // brings the count down from 19 to 8. An added gateway call in the common path shows up here.
    EXPECT_EQ(tally.requests() - before, 8u);
    // The number posted by the first recording is now found as the highest used, 1, and the next
    // is 2.
    EXPECT_EQ(tally.number_log_lines().back()["highestUsed"], 1);

    // The same invoice again is refused before any voucher is sent.
    before = tally.requests();
    // The lower-case spelling shows that bill names are compared without regard to case, while the
    // message repeats the name as the caller wrote it.
    outcome = tally.record(plain_input("inv-502"));
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(
        outcome.result.error(),
        "Initech Supplies already has a bill named inv-502 in Tally. It looks like this invoice is "
        "already recorded.");
    EXPECT_FALSE(outcome.wrote_to_tally);
    EXPECT_EQ(tally.imports_since(before), 0u);
}

// The caller's narration is posted trimmed (the trimmed view must not outlive its text).
TEST(PayableRecording, AGivenNarrationIsPostedTrimmed) {
    RecordingDouble tally;
    RecordPayableInput input = plain_input("INV-777");
    input.narration = "  Rent for April, as e-mailed by Initech Supplies  ";
    const PayableOutcome outcome = tally.record(input);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    const fakes::FakeCompany company = tally.acme();
    const fakes::FakeVoucher* voucher = find_voucher(company, "Purchase", "INV-777");
    ASSERT_NE(voucher, nullptr);
    EXPECT_EQ(voucher->narration.value_or(""), "Rent for April, as e-mailed by Initech Supplies");
}

// The first bill read, for the duplicate check, goes through; the one after the payment was
// re-pointed is cut off. By then the voucher and the settlement are in Tally, so the recording
// must still succeed, and the amount left open is reported as unknown rather than as 0.
TEST(PayableRecording, AFailedSecondBillReadLeavesTheOutstandingAmountUnknown) {
    RecordingDouble tally;
    tally.bill_reads_left = 1;
    const PayableOutcome outcome = tally.record(full_input());
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    ASSERT_TRUE(outcome.result->settlement.has_value());
    EXPECT_EQ(outcome.result->bill_outstanding, std::nullopt);
    // The reply has to carry the key with null, so a reader can tell "not known" from a bill that
    // is fully paid.
    const auto reply = records::encode_reply(*outcome.result);
    EXPECT_NE(reply.find(R"("billOutstanding":null)"), std::string::npos) << reply;
}

// A refused automatic number is retried only when it turns out to be in use by then, and at most
// three attempts are made. Refused and taken once, PUR/0001 gives way to PUR/0002 on attempt 2;
// with refusals at -1 all three attempts fail; a refusal whose number is still free ends after
// attempt 1, since a new number would not cure it.
TEST(PayableRecording, AnAutomaticNumberTakenMeanwhileIsReplaced) {
    struct Case {
        int refusals;
        bool taken;
        std::optional<std::string> number;
        int attempts;
        std::string outcome;
    };
    const Case cases[] = {
        {1, true, "PUR/0002", 2, "created"},
        {-1, true, std::nullopt, 3, "refused"},
        {1, false, std::nullopt, 1, "refused"},
    };
    for (const Case& item : cases) {
        fakes::FakeCompanyModelOptions options;
        options.refuse_voucher_numbers = item.refusals;
        options.refused_numbers_taken = item.taken;
        RecordingDouble tally(recording_companies(), options);
        const PayableOutcome outcome = tally.record(plain_input("INV-600"));
        // A failed recording is mapped to no number, so one comparison covers both the created and
        // the refused cases.
        EXPECT_EQ(outcome.result ? outcome.result->voucher_number : std::nullopt, item.number);
        const auto lines = tally.number_log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["attempts"], item.attempts);
        EXPECT_TRUE(lines[0]["outcome"].get<std::string>().starts_with(item.outcome)) << lines[0];
        if (!outcome.result) {
            // The number in the error has to be the one the log names as sent, so that the message
            // and the log line can be matched after several attempts.
            const std::string sent = lines[0]["sent"];
            EXPECT_TRUE(outcome.result.error().starts_with(
                "Tally did not create the Purchase voucher (voucher "
                "number " +
                sent + "): "))
                << outcome.result.error();
        }
    }
}

TEST(PayableRecording, TheCallersNumberIsNotRetried) {
    fakes::FakeCompanyModelOptions options;
    // Only the first import would be refused, so a second attempt would succeed. That the
    // recording fails after a single import proves there was no retry.
    options.refuse_voucher_numbers = 1;
    RecordingDouble tally(recording_companies(), options);
    RecordPayableInput input = plain_input("INV-601");
    input.voucher_number = " MY/1 ";
    const PayableOutcome outcome = tally.record(input);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(outcome.result.error().starts_with("Tally refused voucher number MY/1: "))
        << outcome.result.error();
    EXPECT_TRUE(outcome.result.error().ends_with(". Change the number or leave it empty."))
        << outcome.result.error();
    EXPECT_EQ(tally.imports_since(0), 1u);
    // With a number from the caller there is nothing to work out, so the used numbers must not be
    // read at all.
    for (const auto& request : tally.tally.fake->requests()) {
        EXPECT_EQ(request.text.value_or("").find("PayableVchNumbers"), std::string::npos);
    }
    EXPECT_EQ(tally.number_log_lines().at(0)["userSet"], true);
}

TEST(PayableRecording, RefusalsAndAnswersThatDoNotAddUp) {
    // Created and altered at once counts as refused; the ledgers made before are named.
    RecordingDouble altered;
    // The queued answer meets the voucher import only; the Courier Charges ledger is created by
    // the model before it. CREATED is 1 and ERRORS is 0, yet ALTERED 1 means an existing voucher
    // was changed too, which must not pass as a new recording.
    altered.import_answers.push_back(fakes::FakeAnswer::text(
        "<ENVELOPE><HEADER><STATUS>1</STATUS></HEADER><BODY><DATA><IMPORTRESULT><CREATED>1</"
        "CREATED>"
        "<ALTERED>1</ALTERED><LASTVCHID>99</LASTVCHID><ERRORS>0</ERRORS><EXCEPTIONS>0</EXCEPTIONS>"
        "</IMPORTRESULT></DATA></BODY></ENVELOPE>"));
    RecordPayableInput input = full_input();
    input.settle_with = std::nullopt;
    PayableOutcome outcome = altered.record(input);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(outcome.result.error().starts_with(
        "Tally did not create the Purchase voucher (voucher number PUR/0001): "))
        << outcome.result.error();
    EXPECT_TRUE(
        outcome.result.error().ends_with(" Ledgers created before the failure: Courier Charges."))
        << outcome.result.error();
    // True although the voucher failed: the new ledger is already in Tally. The flag covers any
    // write, not just a successful voucher.
    EXPECT_TRUE(outcome.wrote_to_tally);

    // Created without a MasterID.
    fakes::FakeCompanyModelOptions options;
    // The voucher is created and only its MasterID is left out of the answer. The outcome is an
    // error that still reports a write, so the caller does not take it for a recording that left
    // Tally untouched.
    options.omit_created_voucher_id = true;
    RecordingDouble unnamed(recording_companies(), options);
    outcome = unnamed.record(plain_input("INV-602"));
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "Tally created the voucher but did not return its MasterID");
    EXPECT_TRUE(outcome.wrote_to_tally);
}

TEST(PayableRecording, ABillPaidAheadIsSettledNotOpenedAgain) {
    auto companies = recording_companies();
    fakes::FakeVoucher advance;
    advance.guid = "advance-777";
    advance.voucher_type_name = "Payment";
    advance.date = "20250402";
    advance.voucher_number = "PY-2";
    advance.master_id = 70;
    advance.alter_id = 13;
    // A payment that opened bill INV-777 itself, before the invoice: the supplier is debited 1500,
    // written as negative, and the bank credited the same amount, so the entries add up to 0.
    advance.entries = {{"Sharma Traders", "-1500.00", true, {{"INV-777", "New Ref", "-1500.00"}}},
                       {"HDFC Bank", "1500.00"}};
    companies.front().vouchers.push_back(advance);

    RecordingDouble tally(companies);
    RecordPayableInput input = plain_input("INV-777");
    input.supplier_ledger = "Sharma Traders";
    input.taxable_amount = 1500.0;
    // Without settle_bill the recording is refused and posts nothing, so the same input can be
    // sent again below with just that field added.
    PayableOutcome outcome = tally.record(input);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "Sharma Traders already has a bill named INV-777, paid ahead (1500.00 Dr): a payment "
              "opened "
              "it before the invoice was booked. Settle it (settle bill INV-777) instead of "
              "opening a new "
              "one.");

    // Spaces and case differ from the bill in Tally; the result must give Tally's own spelling,
    // INV-777.
    input.settle_bill = " inv-777 ";
    outcome = tally.record(input);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->settled_bill, "INV-777");
    // The invoice of 1500 credit meets the 1500 debit paid ahead, which leaves 0.
    EXPECT_EQ(outcome.result->bill_outstanding, 0.0);
    EXPECT_TRUE(outcome.result->message.ends_with(". Settled against INV-777, paid ahead"))
        << outcome.result->message;
    const fakes::FakeCompany acme = tally.acme();
    const fakes::FakeVoucher* purchase = find_voucher(acme, "Purchase", "INV-777");
    ASSERT_NE(purchase, nullptr);
    // The purchase refers to the bill the payment opened. With New Ref there would be two opposite
    // bills of the same name instead of one that is closed.
    EXPECT_EQ(purchase->entries.at(0).bills.at(0).bill_type, "Agst Ref");

    // Another invoice cannot settle a bill that is not paid ahead.
    input = plain_input("INV-778");
    input.settle_bill = "INV-999";
    outcome = tally.record(input);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "Initech Supplies has no open bill named INV-999. Settled bills drop "
              "out of Tally's list; check the supplier's bills again.");
}

TEST(PayableRecording, MissingMastersEndTheRecordingInOrder) {
    struct Case {
        std::function<void(RecordPayableInput&)> change;
        std::string error;
        bool wrote;
    };
    // The wrote flag follows the order of the steps. A missing parent group is found before
    // anything is created. In the second case Courier Charges has a parent and is created first,
    // then Travel, which has none, ends the recording, so a write has happened. A missing supplier
    // or TDS ledger is reported with nothing created before it.
    const Case cases[] = {
        {[](RecordPayableInput& in) {
             in.expense_lines = std::vector<PayableExpenseLineInput>{
                 {"Courier Charges", 10.0, "No Such Group", std::nullopt}};
         },
         "No group named No Such Group in Tally to create Courier Charges under", false},
        {[](RecordPayableInput& in) {
             in.expense_lines = std::vector<PayableExpenseLineInput>{
                 {"Courier Charges", 10.0, "Indirect Expenses", std::nullopt},
                 {"Travel", 5.0, std::nullopt, std::nullopt}};
         },
         "Expense ledger not found in Tally: Travel", true},
        {[](RecordPayableInput& in) { in.supplier_ledger = "New Supplier"; },
         "Supplier ledger not found in Tally: New Supplier", false},
        {[](RecordPayableInput& in) {
             in.tds_ledger = "No TDS";
             in.tds_amount = 10.0;
         },
         "TDS ledger not found in Tally: No TDS", false},
    };
    for (const Case& item : cases) {
        // A fresh double for each case, because the second one leaves a Courier Charges ledger
        // behind that would change what a later case finds.
        RecordingDouble tally;
        RecordPayableInput input = plain_input("INV-700");
        item.change(input);
        const PayableOutcome outcome = tally.record(input);
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(), item.error);
        EXPECT_EQ(outcome.wrote_to_tally, item.wrote) << item.error;
        EXPECT_EQ(tally.imports_since(0), 0u);
    }

    // A new supplier is created bill-wise, after the expense ledgers and before GST ledgers;
    // a missing GST ledger is made with its duty head, once for two lines.
    RecordingDouble tally;
    RecordPayableInput input = plain_input("INV-701");
    input.supplier_ledger = "Zenith Couriers";
    input.create_supplier = true;
    input.supplier_gstin = "29AAACZ1234A1Z1";
    input.expense_lines = std::vector<PayableExpenseLineInput>{
        {"Courier Charges", 100.0, "Indirect Expenses", std::nullopt}};
    // The first two lines name one ledger in different case: it is created once, in the spelling
    // of the first line, and both amounts count. The GST is 9 + 1 + 10 = 20, which with the
    // expense of 100 makes the party amount 120.
    input.gst_lines = {{"cgst", "Input CGST 9%", 9.0},
                       {"CGST", "input cgst 9%", 1.0},
                       {"utgst", "Input UTGST", 10.0}};
    const PayableOutcome outcome = tally.record(input);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(outcome.result->created_ledgers,
              (std::vector<std::string>{"Courier Charges", "Zenith Couriers", "Input CGST 9%",
                                        "Input UTGST"}));
    // The flag reports a switch made on an existing ledger. A supplier created with bill-wise
    // already on needs none, so it stays false.
    EXPECT_FALSE(outcome.result->billwise_enabled);
    EXPECT_EQ(outcome.result->party_amount, 120.0);
    std::map<std::string, std::string> heads;
    // The loop may run over a member of the returned temporary: binding the range to that member
    // keeps the whole copy alive until the loop ends.
    for (const fakes::FakeMaster& ledger : tally.acme().ledgers) {
        if (ledger.name == "Zenith Couriers") {
            EXPECT_EQ(ledger.fields.at("ISBILLWISEON"), "Yes");
        }
        if (ledger.parent == "Duties & Taxes" && ledger.fields.contains("GSTDUTYHEAD")) {
            EXPECT_EQ(ledger.fields.at("TAXTYPE"), "GST");
            heads[ledger.name] = ledger.fields.at("GSTDUTYHEAD");
        }
    }
    // A ledger that was not created with a duty head yields an empty string from the map and fails
    // here. The utgst line is expected under the same head as state tax, not one of its own.
    EXPECT_EQ(heads["Input CGST 9%"], "Central Tax");
    EXPECT_EQ(heads["Input UTGST"], "State Tax");
}

}  // namespace
}  // namespace zorvane::payables
