// The double's bills as vouchers leave them, and the files its process writes for the tests
// that run it: the state in the fixture format and the request journal.
#include "tests/fakes/fake_bills.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"
#include "tests/fakes/fake_state_file.h"

namespace zorvane::fakes {
namespace {

// Builds a payment of two entries that cancel out. The caller gives the amount without a sign: the
// party entry gets the minus of the debit side and the bank entry stays positive. The bill
// allocations go into the party entry as they are, and an empty text leaves it without any.
std::string payment_import(std::string_view bills_xml, std::string_view amount) {
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
           "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME "
           "Traders</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
           "<VOUCHER VCHTYPE=\"Payment\"><DATE>20240601</DATE><VOUCHERTYPENAME>Payment</VOUCHERTYPENAME>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME><AMOUNT>-" +
           std::string(amount) + "</AMOUNT>" + std::string(bills_xml) +
           "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><AMOUNT>" +
           std::string(amount) +
           "</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA>"
           "</BODY></ENVELOPE>";
}

// Unlike payment_import, this adds no sign, so the caller writes the minus of a debit allocation
// itself.
std::string bill(std::string_view name, std::string_view type, std::string_view amount) {
    return "<BILLALLOCATIONS.LIST><NAME>" + std::string(name) + "</NAME><BILLTYPE>" +
           std::string(type) + "</BILLTYPE><AMOUNT>" + std::string(amount) +
           "</AMOUNT></BILLALLOCATIONS.LIST>";
}

// Puts each open bill of the one party ledger into a line of name, bill, date and closing balance,
// so a whole list can be compared at once, order included. The model must hold "ACME Traders",
// because the pointer is used without a check.
std::vector<std::string> open_bills_of(const FakeCompanyModel& model) {
    std::vector<std::string> texts;
    for (const FakeOpenBill& open : fake_open_bills(*model.company("ACME Traders"))) {
        if (open.parent != "Initech Supplies") {
            continue;
        }
        texts.push_back(open.parent + " " + open.name + " " + open.date + " " + open.closing);
    }
    return texts;
}

// The steps share one model and build on each other: each payment changes the balances that the
// next comparison expects, so their order matters.
TEST(FakeBills, PaymentsSettleTheBillsTheirAllocationsName) {
    FakeCompanyModel model(*load_fake_companies_file(posting_company_fixture_path()));
    EXPECT_EQ(open_bills_of(model), (std::vector<std::string>{
                                        "Initech Supplies INV-7 20240510 1000.00",
                                        "Initech Supplies INV-9 20240520 500.00"}));
    // The party entry of 250.00 is split into 200.00 against INV-9 and 50.00 on account. Only the
    // first part touches a bill, so INV-9 goes from 500.00 to 300.00 and no bill named "On
    // Account" turns up.
    const std::string first = answer_text(model.answer(request_of(payment_import(
        bill("INV-9", "Agst Ref", "-200.00") + bill("On Account", "On Account", "-50.00"), "250.00"))));
    EXPECT_NE(first.find("<CREATED>1</CREATED>"), std::string::npos) << first;
    EXPECT_EQ(open_bills_of(model), (std::vector<std::string>{
                                        "Initech Supplies INV-7 20240510 1000.00",
                                        "Initech Supplies INV-9 20240520 300.00"}));
    (void)model.answer(request_of(payment_import(bill("inv-9", "Agst Ref", "-300.00"), "300.00")));
    (void)model.answer(request_of(payment_import(bill("ADV-2", "New Ref", "-40.00"), "40.00")));
    // The lower-case "inv-9" found the same bill and brought its 300.00 to zero, which takes it
    // off the list. ADV-2 has no opening bill, so it takes the date of its voucher and stays open
    // with the negative sign of the debit side.
    EXPECT_EQ(open_bills_of(model), (std::vector<std::string>{
                                        "Initech Supplies INV-7 20240510 1000.00",
                                        "Initech Supplies ADV-2 20240601 -40.00"}));

    // Every voucher export carries the allocations as they were sent.
    const std::string vouchers = answer_text(model.answer(request_of(
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>All "
        "Vouchers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVFROMDATE>20240601</SVFROMDATE>"
        "<SVTODATE>20240601</SVTODATE></STATICVARIABLES></DESC></BODY></ENVELOPE>")));
    // The search text spans both allocations, so it also proves that they stay next to each other
    // and in the order sent, with the on-account one still present although it makes no bill.
    EXPECT_NE(vouchers.find("<BILLALLOCATIONS.LIST><NAME>INV-9</NAME><BILLTYPE>Agst Ref</BILLTYPE>"
                            "<AMOUNT>-200.00</AMOUNT></BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST>"
                            "<NAME>On Account</NAME>"),
              std::string::npos)
        << vouchers;
}

// Runs fake_open_bills on a company loaded straight from JSON, with no import request involved.
// The opening 700.00 and the allocation of -700.00 add up to zero, so nothing is left open.
TEST(FakeBills, OpeningBillsAndTheirAllocationsAddUp) {
    auto companies = *load_fake_companies(R"({"companies":[{"name":"C","ledgers":[
        {"name":"P","parent":"Sundry Creditors","bills":[{"name":"OB","date":"20240401","closing":"700.00"}]}],
        "vouchers":[{"voucher_type_name":"Payment","date":"20240501","entries":[
          {"ledger_name":"P","amount":"-700.00","bills":[{"name":"OB","type":"Agst Ref","amount":"-700.00"}]},
          {"ledger_name":"Bank","amount":"700.00"}]}]}]})");
    EXPECT_TRUE(fake_open_bills(companies.front()).empty());
    // Only the part after the equals sign counts. The 100.00 and the rate of 82.50 before it are
    // ignored, and the currency sign's bytes are skipped because they are neither digits, point
    // nor minus.
    EXPECT_EQ(fake_amount_value("-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00"), -8250.0);
    EXPECT_EQ(fake_amount_value("n/a"), std::nullopt);
}

TEST(FakeStateFile, TheStateReadsBackToTheSameBooks) {
    FakeCompanyModel model(*load_fake_companies_file(small_company_fixture_path()));
    const std::string state = fake_companies_json(model.companies());
    auto reloaded = load_fake_companies(state);
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    // Comparing the written texts covers each field the writer puts out, but not one it leaves
    // out. The checks that follow therefore look up single values in the JSON.
    EXPECT_EQ(fake_companies_json(*reloaded), state);
    const auto document = nlohmann::json::parse(state);
    const auto& rent = document["companies"][0]["vouchers"][1];
    EXPECT_EQ(rent["voucher_number"], "P-1");
    // The expected number comes from the model, so the test does not depend on how master ids are
    // given out.
    EXPECT_EQ(rent["master_id"], model.company("ACME Traders")->vouchers[1].master_id);
    // The name starts with a control character, which has to survive as a JSON escape.
    EXPECT_EQ(document["companies"][0]["groups"][2]["parent"], "\u0004 Primary");
    // A company that is not loaded still has to be in the state, or a reload would lose it.
    EXPECT_EQ(document["companies"][1]["loaded"], false);
}

TEST(FakeStateFile, JournalLinesNameTheRequest) {
    const auto line = nlohmann::json::parse(fake_journal_line(request_of(payment_import("", "1.00"))));
    EXPECT_EQ(line["request"], "Import Data");
    // The import request has no TYPE or ID element, and the journal shows that as null instead of
    // dropping the key or writing an empty text.
    EXPECT_EQ(line["type"], nullptr);
    EXPECT_EQ(line["id"], nullptr);
    EXPECT_EQ(line["report"], "Vouchers");
    EXPECT_EQ(line["company"], "ACME Traders");
    EXPECT_EQ(line["body"], payment_import("", "1.00"));
    // A request with nothing filled in must still give a line that parses, with null where there
    // is nothing to report.
    RecordedRequest binary;
    const auto blank = nlohmann::json::parse(fake_journal_line(binary));
    EXPECT_EQ(blank["company"], nullptr);
    EXPECT_EQ(blank["body"], nullptr);
}

}  // namespace
}  // namespace zorvane::fakes
