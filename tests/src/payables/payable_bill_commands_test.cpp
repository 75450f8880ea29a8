// The bill commands as `zorvane call` runs them against the double serving the payable bills
// company, with "Other Co" (known, not loaded) as the configured company, so that a command
// acting on the configured company instead of its own would be refused where a test sees it:
// open payables, on-account payments, bill status and the undo of a recorded purchase.
#include "src/payables/payable_bill_commands.h"

#include <gtest/gtest.h>

#include "src/payables/undo_payable.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::payables {
namespace {

using fakes::FakeBillAllocation;
using fakes::FakeCompany;
using fakes::FakeVoucher;
using fakes::FakeVoucherEntry;

// Loads a fresh copy on each call, so a test can reshape its companies without affecting another.
// On a failed load the test is marked failed and an empty list is returned, since ASSERT is not
// possible in a function with a return value.
std::vector<FakeCompany> bills_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::payable_bills_company_fixture_path());
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<FakeCompany>{});
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A voucher of the supplier that allocates `amount` against `bill`, from `ledger`.
FakeVoucher settlement(std::int64_t master_id, std::string type, std::string date, std::string bill,
                       std::string amount, std::string ledger) {
    FakeVoucher voucher;
    // The ids and the guid all derive from master_id, so a caller has to choose a number that the
    // fixture's vouchers do not use.
    voucher.master_id = master_id;
    voucher.alter_id = master_id;
    voucher.guid = "fake-voucher-" + std::to_string(master_id);
    voucher.voucher_type_name = std::move(type);
    voucher.date = std::move(date);
    voucher.party_ledger_name = "Initech Supplies";
    // The two entries cancel out: for 600.00 the supplier's entry is -600.00 and the other
    // ledger's is 600.00. The allocation repeats the supplier's signed amount. The minus sign is
    // added as text, so `amount` must be passed without a sign.
    voucher.entries = {
        FakeVoucherEntry{"Initech Supplies", "-" + amount, true,
                         {FakeBillAllocation{std::move(bill), "Agst Ref", "-" + amount}}},
        FakeVoucherEntry{std::move(ledger), amount}};
    return voucher;
}

// Relies on ACME Traders being the first company of the fixture and on the list not being empty.
// The reference is valid only while the caller's vector lives and is not resized.
FakeCompany& acme(std::vector<FakeCompany>& companies) {
    return companies.front();
}

// Pairs the command fixture with a double the tests can look into. The checks read the double's
// model and its recorded requests, so a command's report is compared with what really happened to
// the books.
class BillCommands : public testing::CommandFixture {
  protected:
    // The companies are a parameter because the double receives them at construction; a derived
    // fixture passes its changed list here instead of editing the model later.
    explicit BillCommands(std::vector<FakeCompany> companies = bills_companies())
        : tally_(std::move(companies)) {}

    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config", R"({"host":"127.0.0.1","port":)" +
                                               std::to_string(tally_.fake->port()) + "}"),
                  "null");
        ASSERT_EQ(call("tally_set_company", R"({"company":"Other Co"})"), "null");
        // An empty entry still counts as cached. That makes it a marker: it remains present after
        // a read, and its absence shows that a command dropped the company's caches.
        context->tally.store_group_cache("ACME Traders", {});
    }

    std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : tally_.fake->requests()) {
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }

    // Counts requests by their delete action, whatever the double answered, so a refused or
    // ignored delete is counted too.
    std::size_t deletes_sent() const {
        std::size_t count = 0;
        for (const std::string& text : request_texts()) {
            count += contains(text, "ACTION=\"Delete\"") ? 1 : 0;
        }
        return count;
    }

    // Asks the double's model, not the command's answer, whether the voucher is still in the
    // books.
    bool holds_voucher(std::int64_t master_id) const {
        const auto company = tally_.model.company("ACME Traders");
        return std::ranges::any_of(company->vouchers,
                                   [&](const FakeVoucher& voucher) { return voucher.master_id == master_id; });
    }

    // A ledger without the field counts as having bill-wise off. An unknown ledger also returns
    // false but fails the test as well, so a misspelled name cannot pass for a switched-off flag.
    bool bill_wise(std::string_view ledger) const {
        const auto company = tally_.model.company("ACME Traders");
        for (const auto& master : company->ledgers) {
            if (master.name == ledger) {
                return master.fields.contains("ISBILLWISEON") && master.fields.at("ISBILLWISEON") == "Yes";
            }
        }
        ADD_FAILURE() << "no ledger " << ledger;
        return false;
    }

    bool caches_emptied() const { return !context->tally.cached_groups("ACME Traders").has_value(); }

    // `fields` is the rest of the JSON object as raw text. It follows a comma, so it must not be
    // empty, and it must not end in a comma of its own.
    std::string undo(std::string_view fields) {
        return call("tally_undo_payable",
                    R"({"input":{"company":"ACME Traders","supplierLedger":"Initech Supplies",)" +
                        std::string(fields) + "}}");
    }

    masters::MastersFakeTally tally_;
};

// The two amounts of 300.0 are different things. INV-9 was 1000 and payment 72 allocated 700 to
// it, leaving 300 outstanding; the other 300 is the part of that same payment held on account,
// against no bill.
TEST_F(BillCommands, TheSupplierAndItsBillsAsTheBooksLeftThem) {
    EXPECT_EQ(call("tally_open_payables", R"({"company":" ACME Traders "})"),
              R"([{"supplier":"Initech Supplies","bills":[)"
              R"({"name":"INV-7","date":"20240510","outstanding":1180.0},)"
              R"({"name":"INV-9","date":"20240520","outstanding":300.0}]}])");
    EXPECT_EQ(call("tally_supplier_on_account",
                   R"({"company":"ACME Traders","supplier":" initech supplies "})"),
              R"([{"masterId":"72","guid":"fake-voucher-72","date":"20240601","voucherType":"Payment",)"
              R"("voucherNumber":"PY-3","narration":"Part of INV-9, the rest ahead","onAccount":300.0}])");
    // The bill is asked for as inv-9 although the books hold INV-9, so bill names have to match
    // without regard to case.
    EXPECT_EQ(call("tally_bill_status", R"({"company":"ACME Traders","supplierLedger":"Initech Supplies",)"
                                        R"("billRef":"inv-9","masterId":"71"})"),
              R"({"voucherExists":true,"billFound":true,"outstanding":300.0,"payments":[)"
              R"({"date":"20240601","voucherType":"Payment","masterId":"72","amount":700.0}]})");
    EXPECT_TRUE(tally_.model.unanswered_requests().empty());
    EXPECT_FALSE(caches_emptied()) << "reads leave the caches alone";
}

// The first call fails on the amount, since only 300 of 1000 is open. The second gives INV-7 with
// its full 1180, which satisfies the bill check, but voucher 71 is the purchase of INV-9, so the
// comparison with the voucher itself has to stop it.
TEST_F(BillCommands, UndoRefusesAPaidBillAndAVoucherThatIsNotThePurchase) {
    EXPECT_EQ(undo(R"("masterId":"71","date":"20240520","billRef":"INV-9","partyAmount":1000,)"
                   R"("disableBillwise":false)"),
              "error: Payments are already allocated against INV-9 (300.00 of 1000.00 outstanding). "
              "Reverse those payments first.");
    EXPECT_EQ(undo(R"("masterId":"71","date":"20240520","billRef":"INV-7","partyAmount":1180,)"
                   R"("disableBillwise":true)"),
              "error: Voucher 71 in Tally is not the Purchase of Initech Supplies for bill INV-7; "
              "nothing was deleted.");
    // Neither refusal may reach the delete: no request goes out, the voucher stays and the cache
    // marker is still there, even though the second call also asked for bill-wise to be turned
    // off.
    EXPECT_EQ(deletes_sent(), 0U);
    EXPECT_TRUE(holds_voucher(71));
    EXPECT_FALSE(caches_emptied());
}

// A blank voucherType stands for Purchase, in the report as well as in the request. Turning
// bill-wise off was asked for, but INV-9 still has 300 open, so the ledger keeps the setting and
// the report says why.
TEST_F(BillCommands, UndoDeletesThePurchaseAndKeepsBillWiseWhileOtherBillsAreOpen) {
    EXPECT_EQ(undo(R"("masterId":"70","date":"20240510","billRef":"INV-7","partyAmount":1180,)"
                   R"("voucherType":" ","disableBillwise":true)"),
              "\"Deleted Purchase voucher 70 (INV-7); kept bill-wise on for Initech Supplies: it has "
              "other open bills\"");
    EXPECT_FALSE(holds_voucher(70));
    EXPECT_TRUE(bill_wise("Initech Supplies"));
    // Unlike the reads and refusals, a delete changes the books, so what was cached for the
    // company must be dropped.
    EXPECT_TRUE(caches_emptied());
    std::vector<std::string> deletes;
    for (const std::string& text : request_texts()) {
        if (contains(text, "ACTION=\"Delete\"")) {
            deletes.push_back(text);
        }
    }
    ASSERT_EQ(deletes.size(), 1U);
    // The configured company is Other Co, so this shows that the delete names the company from its
    // own input.
    EXPECT_TRUE(contains(deletes[0], "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>")) << deletes[0];
    EXPECT_TRUE(contains(deletes[0], "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER DATE=\"20240510\" "
                                     "TAGNAME=\"MasterID\" TAGVALUE=\"70\" VCHTYPE=\"Purchase\" "
                                     "ACTION=\"Delete\"></VOUCHER></TALLYMESSAGE>"))
        << deletes[0];
    EXPECT_TRUE(tally_.model.unanswered_requests().empty());
}

// Each row breaks one argument, and the error text shows which check caught it. 2024-05-10 fails
// on form, while 20240230 has the right form but is no real day. A MasterID has to be a number as
// a whole, so 7x and a lone + are both refused.
TEST_F(BillCommands, ArgumentsRefusedBeforeAnythingIsSent) {
    struct Case {
        std::string command;
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"tally_open_payables", R"({"company":"  "})", "error: company is required"},
        {"tally_supplier_on_account", R"({"company":"ACME Traders","supplier":" "})",
         "error: company and supplier are required"},
        {"tally_supplier_on_account", R"({"company":"","supplier":"Initech Supplies"})",
         "error: company and supplier are required"},
        {"tally_bill_status",
         R"({"company":"","supplierLedger":"Initech Supplies","billRef":"INV-7","masterId":"70"})",
         "error: company is required"},
        {"tally_bill_status",
         R"({"company":"ACME Traders","supplierLedger":"Initech Supplies","billRef":"INV-7","masterId":"7x"})",
         "error: Invalid MasterID: 7x"},
        {"tally_undo_payable",
         R"({"input":{"company":" ","masterId":"70","date":"20240510","supplierLedger":"Initech Supplies",)"
         R"("billRef":"INV-7","partyAmount":1180,"disableBillwise":false}})",
         "error: company is required"},
        {"tally_undo_payable",
         R"({"input":{"company":"ACME Traders","masterId":"70","date":"2024-05-10","supplierLedger":"I",)"
         R"("billRef":"INV-7","partyAmount":1180,"disableBillwise":false}})",
         "error: date must be YYYYMMDD, got: 2024-05-10"},
        {"tally_undo_payable",
         R"({"input":{"company":"ACME Traders","masterId":"70","date":"20240230","supplierLedger":"I",)"
         R"("billRef":"INV-7","partyAmount":1180,"disableBillwise":false}})",
         "error: Invalid voucher date: 20240230"},
        {"tally_undo_payable",
         R"({"input":{"company":"ACME Traders","masterId":"+","date":"20240510","supplierLedger":"I",)"
         R"("billRef":"INV-7","partyAmount":1180,"disableBillwise":false}})",
         "error: Invalid MasterID: +"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(call(item.command, item.arguments), item.expected) << item.arguments;
    }
    // Checked once for the whole table. It can demand an empty list because the configuration
    // calls in SetUp send nothing to the double either.
    EXPECT_TRUE(request_texts().empty());
}

// Against a double whose company the test shapes first.
class ShapedBillCommands : public BillCommands {
  protected:
    // Static because it supplies the argument of the base constructor, at a point when no part of
    // the object exists yet.
    static std::vector<FakeCompany> shaped() {
        auto companies = bills_companies();
        auto& vouchers = acme(companies).vouchers;
        // INV-9 paid in full, INV-7 paid 400 by a debit note and 600 by a payment.
        vouchers.push_back(settlement(80, "Payment", "20240615", "INV-7", "600.00", "HDFC Bank"));
        // Added after the payment of 15 June but dated 5 June, so a list in insertion order would
        // differ from one in date order. The lower-case bill name checks that allocations also
        // match without regard to case. INV-7 is left with 1180 - 400 - 600 = 180.
        vouchers.push_back(settlement(81, "Debit Note", "20240605", "inv-7", "400.00", "Purchases"));
        // Together with the 700 of voucher 72 this settles the 1000 of INV-9, which removes it
        // from the open bills.
        vouchers.push_back(settlement(82, "Payment", "20240620", "INV-9", "300.00", "HDFC Bank"));
        return companies;
    }
    ShapedBillCommands() : BillCommands(shaped()) {}
};

// The three rows show that voucherExists and billFound are independent. A settled INV-9 has its
// voucher but no open bill, so outstanding is 0.0 while its payments are still listed. Master id
// 99 has no voucher, yet INV-7 is found and reported as usual. The id +71 is accepted as 71.
TEST_F(ShapedBillCommands, BillStatusListsWhatSettledTheBillInDateOrder) {
    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {R"("billRef":" INV-7 ","masterId":"70")",
         R"({"voucherExists":true,"billFound":true,"outstanding":180.0,"payments":[)"
         R"({"date":"20240605","voucherType":"Debit Note","masterId":"81","amount":400.0},)"
         R"({"date":"20240615","voucherType":"Payment","masterId":"80","amount":600.0}]})"},
        {R"("billRef":"INV-9","masterId":"+71")",
         R"({"voucherExists":true,"billFound":false,"outstanding":0.0,"payments":[)"
         R"({"date":"20240601","voucherType":"Payment","masterId":"72","amount":700.0},)"
         R"({"date":"20240620","voucherType":"Payment","masterId":"82","amount":300.0}]})"},
        {R"("billRef":"INV-7","masterId":"99")",
         R"({"voucherExists":false,"billFound":true,"outstanding":180.0,"payments":[)"
         R"({"date":"20240605","voucherType":"Debit Note","masterId":"81","amount":400.0},)"
         R"({"date":"20240615","voucherType":"Payment","masterId":"80","amount":600.0}]})"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(call("tally_bill_status", R"({"company":"ACME Traders","supplierLedger":" Initech Supplies ",)" +
                                                item.arguments + "}"),
                  item.expected)
            << item.arguments;
    }
    // A bill that is no longer open gets a message of its own, unlike the partly paid bill, whose
    // message states the open amount.
    EXPECT_EQ(undo(R"("masterId":"71","date":"20240520","billRef":"INV-9","partyAmount":1000,)"
                   R"("disableBillwise":false)"),
              "error: INV-9 is already fully paid in Tally. Reverse the payment before deleting the "
              "payable.");
    EXPECT_TRUE(tally_.model.unanswered_requests().empty());
}

// The undo's body against the double in one of its modes, on the test's own gateway runtime.
struct UndoCase {
    std::string what;
    UndoPayableInput request;
    fakes::FakeCompanyModelOptions options;
    // Only the purchase of INV-7 is left in the books.
    bool only_inv7 = false;
    // The report, or the start of the failure.
    std::string expected;
    bool succeeds = false;
    bool deleted = false;
    // Stands for two expectations at once: that one delete request went out, and that the outcome
    // says the books may have changed.
    bool sent = false;
    // True by default, since bill-wise ends up off in just one row, where it was asked for and no
    // other bill is open.
    bool billwise_after = true;
};

// Leaves voucher 70 as the company's sole voucher. Without INV-9, deleting it leaves the supplier
// no open bill, which is the condition for turning bill-wise off.
std::vector<FakeCompany> only_inv7() {
    auto companies = bills_companies();
    std::erase_if(acme(companies).vouchers, [](const FakeVoucher& voucher) { return voucher.master_id != 70; });
    return companies;
}

// The request that succeeds as it stands; rows vary one thing from it. The fields are filled by
// position, so a change in the order of UndoPayableInput has to be followed here. Voucher type and
// settled bill are left unset, and bill-wise is not to be touched.
UndoPayableInput inv7(std::string date = "20240510", double amount = 1180.0) {
    return UndoPayableInput{"ACME Traders", "70", std::move(date), "Initech Supplies", "INV-7",
                            amount, std::nullopt, false, std::nullopt};
}

// Takes the request by value and returns the changed copy, so a row can alter a field inside the
// table's initialiser.
UndoPayableInput with(UndoPayableInput request, auto change) {
    change(request);
    return request;
}

TEST(UndoPayable, EachWayAnUndoEnds) {
    using fakes::MasterIdDelete;
    // Shared by the two rows that run with only INV-7 in the books: one where the change sticks,
    // and one where the double keeps the setting on.
    const auto billwise_off = [](UndoPayableInput& r) { r.disable_billwise = true; };
    const std::string deleted = "Deleted Purchase voucher 70 (INV-7)";
    // The outstanding amount may differ from the purchase by up to 1.00. INV-7 has 1180.00 open,
    // so a purchase of 1179.00 differs by 1.00 and passes, while 1178.99 differs by 1.01 and is
    // refused before any delete is sent.
    const UndoCase cases[] = {
        // what, request, double's options, only INV-7 left, report or failure, succeeds,
        // deleted, delete sent, bill-wise after
        {"already gone: no delete sent",
         with(inv7(), [](UndoPayableInput& r) { r.master_id = " 99 "; }), {}, false,
         "Purchase voucher 99 was already gone", true, false, false},
        {"already gone, bill-wise kept for the bills still open",
         with(inv7(), [](UndoPayableInput& r) {
             // Voucher 99 does not exist, so there is nothing to delete, but the bill-wise step
             // still runs. It finds open bills and adds its own part to the report, and the undo
             // counts as a success.
             r.master_id = "99";
             r.voucher_type = "Local Purchase";
             r.disable_billwise = true;
         }),
         {}, false,
         "Local Purchase voucher 99 was already gone; kept bill-wise on for Initech Supplies: it has "
         "other open bills",
         true, false, false},
        {"found only without the date: deleted by its own date", inv7("20240511"),
         {.master_id_deletes = MasterIdDelete::matching_date}, false, deleted, true, true, true},
        {"outstanding 1.00 above the purchase passes", inv7("20240510", 1179.0), {}, false, deleted,
         true, true, true},
        {"outstanding 1.01 above the purchase fails", inv7("20240510", 1178.99), {}, false,
         "Payments are already allocated against INV-7 (1180.00 of 1178.99 outstanding). Reverse those "
         "payments first.",
         false, false, false},
        {"a bill named in another case and with blanks",
         with(inv7(), [](UndoPayableInput& r) { r.bill_ref = "  inv-7 "; }), {}, false,
         "Deleted Purchase voucher 70 (inv-7)", true, true, true},
        {"a delete TallyPrime passes over silently", inv7(),
         {.master_id_deletes = MasterIdDelete::ignored}, false,
         "Tally did not delete the Purchase voucher: Tally reported created=0, altered=0, deleted=0, "
         "errors=0, exceptions=0.",
         false, false, true},
        {"a refused delete", inv7(), {.refuse_voucher_deletes = true}, false,
         "Tally did not delete the Purchase voucher: Voucher 70 cannot be deleted!", false, false, true},
        {"bill-wise turned off when no bill is left", with(inv7(), billwise_off), {}, true,
         deleted + "; turned bill-wise back off on Initech Supplies", true, true, true, false},
        {"a failure after the delete keeps the delete in the text", with(inv7(), billwise_off),
         {.master_import = fakes::MasterImportMode::keep_bill_wise}, true,
         deleted + "; could not turn bill-wise back off on Initech Supplies: Tally accepted the change "
                   "but Initech Supplies still shows bill-wise on",
         false, true, true},
        {"a settled bill skips the open-bill check",
         with(inv7("20240510", 5.0), [](UndoPayableInput& r) {
             // INV-70 is no bill in the books and the amount of 5.00 is far from 1180.00, so the
             // open-bill check would refuse this request. The settled bill, with its blanks
             // trimmed, identifies the voucher instead, while the report still names INV-70.
             r.bill_ref = "INV-70";
             r.settled_bill = " INV-7 ";
         }),
         {}, false, "Deleted Purchase voucher 70 (INV-70)", true, true, true},
        {"another supplier",
         with(inv7(), [](UndoPayableInput& r) { r.supplier_ledger = "Globex Corp"; }), {}, false,
         "Voucher 70 in Tally is not the Purchase of Globex Corp for bill INV-7; nothing was deleted.",
         false, false, false},
        {"another voucher type",
         with(inv7(), [](UndoPayableInput& r) { r.voucher_type = "Local Purchase"; }), {}, false,
         "Voucher 70 in Tally is not the Local Purchase of Initech Supplies for bill INV-7; nothing was "
         "deleted.",
         false, false, false},
        {"a settled bill the voucher does not hold",
         with(inv7(), [](UndoPayableInput& r) { r.settled_bill = "ADV-1"; }), {}, false,
         "Voucher 70 in Tally is not the Purchase of Initech Supplies for bill INV-7; nothing was "
         "deleted.",
         false, false, false},
    };
    for (const UndoCase& item : cases) {
        SCOPED_TRACE(item.what);
        // A new double for every row, because a delete or a changed ledger would otherwise carry
        // over into the next one.
        masters::MastersFakeTally tally(item.only_inv7 ? only_inv7() : bills_companies(), item.options);
        const UndoOutcome outcome = tally_undo_payable_blocking(tally.connection("ACME Traders"),
                                                               "ACME Traders", item.request,
                                                               tally.harness.runtime);
        // Success and failure both carry text, so one variable serves the checks for either.
        const std::string text = outcome.result ? *outcome.result : outcome.result.error();
        EXPECT_TRUE(text.starts_with(item.expected)) << text;
        EXPECT_EQ(outcome.result.has_value(), item.succeeds) << text;
        // A prefix is not enough for a success: "Deleted Purchase voucher 70 (INV-7)" also begins
        // the longer reports about bill-wise, so an unexpected addition would go unnoticed.
        if (item.succeeds) {
            EXPECT_EQ(text, item.expected);
        }
        // Follows the sending of the delete, not its success. After a refused or ignored delete
        // the flag is still expected to be true.
        EXPECT_EQ(outcome.books_may_have_changed, item.sent);
        const auto company = tally.model.company("ACME Traders");
        // Looks for voucher 70 in every row. In the rows that ask for voucher 99 it has to be
        // still there, which shows that no other voucher was deleted in its place.
        const bool held = std::ranges::any_of(
            company->vouchers, [](const FakeVoucher& voucher) { return voucher.master_id == 70; });
        EXPECT_EQ(held, !item.deleted);
        for (const auto& ledger : company->ledgers) {
            if (ledger.name == "Initech Supplies") {
                EXPECT_EQ(ledger.fields.at("ISBILLWISEON") == "Yes", item.billwise_after);
            }
        }
        std::size_t deletes = 0;
        for (const auto& request : tally.fake->requests()) {
            const std::string body = request.text.value_or("");
            // The row that passes 20240511 depends on this check: the request must carry 20240510,
            // the date read from the books, and not the date of the input.
            if (contains(body, "ACTION=\"Delete\"")) {
                ++deletes;
                // Named by the day TallyPrime holds the voucher on.
                EXPECT_TRUE(contains(body, "<VOUCHER DATE=\"20240510\" TAGNAME=\"MasterID\" TAGVALUE=\"70\""))
                    << body;
            }
        }
        // Exactly one when sent, so a delete that was refused or silently ignored must not be
        // tried a second time.
        EXPECT_EQ(deletes, item.sent ? 1U : 0U);
    }
}

}  // namespace
}  // namespace zorvane::payables
