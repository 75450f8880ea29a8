// The books commands' figures against the double writing vouchers and reports the way
// TallyPrime writes them: optional and cancelled vouchers, a ledger on two lines of one
// voucher, and a Profit and Loss with TallyPrime's own net profit line or none at all.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/util/numbers.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::masters {
namespace {

using nlohmann::json;

// Amounts are signed text in which a debit is negative: a rent of 2000 is "-2000.00" on Rent and
// "2000.00" on the bank. The caller supplies both signs, and nothing here checks that the two
// lines balance.
fakes::FakeVoucher payment(std::string number, std::string date, std::string rent,
                           std::string bank) {
    fakes::FakeVoucher voucher;
    voucher.voucher_type_name = "Payment";
    voucher.voucher_number = std::move(number);
    voucher.date = std::move(date);
    voucher.entries = {{"Rent", std::move(rent)}, {"HDFC Bank", std::move(bank)}};
    return voucher;
}

// Builds an invoice with 18% IGST from its taxable value. For 2000.0 the party is debited
// "-2360.00", Sales is credited "2000.00" and Output IGST "360.00", so the three lines sum to
// zero.
fakes::FakeVoucher sale(std::string number, std::string date, double taxable) {
    fakes::FakeVoucher voucher;
    voucher.voucher_type_name = "Sales";
    voucher.voucher_number = std::move(number);
    voucher.date = std::move(date);
    voucher.party_ledger_name = "Globex Corp";
    voucher.party_gstin = "29AAGCG1234B1Z2";
    voucher.is_invoice = true;
    const auto text = [](double value) { return util::format_two_decimals(value); };
    voucher.entries = {{"Globex Corp", "-" + text(taxable * 1.18), true},
                       {"Sales", text(taxable)},
                       {"Output IGST", text(taxable * 0.18)}};
    return voucher;
}

// The small company whose only vouchers are those given, with ids in order from 500.
std::vector<fakes::FakeCompany> company_with(std::vector<fakes::FakeVoucher> vouchers) {
    auto companies = small_companies();
    // A reference, so the edits land in the vector that is returned.
    fakes::FakeCompany& acme = companies.front();
    acme.vouchers.clear();
    for (fakes::FakeVoucher& voucher : vouchers) {
        // The company's counters move on with each voucher, so they always equal the ids of the
        // last voucher added. The order of the argument is thus also the order of the ids.
        voucher.master_id = ++acme.last_master_id;
        voucher.alter_id = ++acme.last_alter_id;
        voucher.guid = "voucher-" + std::to_string(voucher.master_id);
        acme.vouchers.push_back(std::move(voucher));
    }
    return companies;
}

class BooksFigures : public testing::CommandFixture {
  protected:
    // Call this before any books command: it starts the double, points the settings at its port
    // and checks that it answers. ASSERT_EQ needs a function returning void, and a failure there
    // leaves this function but not the test that called it.
    void serve(std::vector<fakes::FakeCompany> companies) {
        tally = std::make_unique<MastersFakeTally>(std::move(companies));
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(tally->fake->port()) + "}"),
                  "null");
        ASSERT_EQ(call("tally_check_status"),
                  R"({"running":true,"company":null,"checked":true})");
    }

    json reply(const std::string& command, const std::string& arguments) {
        const std::string text = call(command, arguments);
        EXPECT_FALSE(text.starts_with("error: ")) << command << ": " << text;
        // Parsing is told not to throw, so an error text gives a discarded value and the test goes
        // on to report its mismatches.
        return json::parse(text, nullptr, false);
    }

    // Null until serve() runs, because each test brings its own companies.
    std::unique_ptr<MastersFakeTally> tally;
};

// A month with an ordinary, an optional and a cancelled voucher of each kind: only the
// ordinary ones touch the books, whatever command reads them.
TEST_F(BooksFigures, OptionalAndCancelledVouchersStayOutOfEveryTotal) {
    // Every voucher has a different amount, so a wrong total points to the voucher that slipped
    // in: Rent at 5000 instead of 2000 would mean that the optional P-6 was counted.
    fakes::FakeVoucher optional_payment = payment("P-6", "20240512", "-3000.00", "3000.00");
    optional_payment.is_optional = true;
    fakes::FakeVoucher cancelled_payment = payment("P-7", "20240514", "-4000.00", "4000.00");
    cancelled_payment.is_cancelled = true;
    fakes::FakeVoucher optional_sale = sale("S-9", "20240515", 1000.0);
    optional_sale.is_optional = true;
    fakes::FakeVoucher cancelled_sale = sale("S-10", "20240516", 500.0);
    cancelled_sale.is_cancelled = true;
    serve(company_with({payment("P-5", "20240510", "-2000.00", "2000.00"), optional_payment,
                        cancelled_payment, optional_sale, cancelled_sale,
                        sale("S-11", "20240517", 2000.0)}));
    // A fragment without braces, to be spliced into the arguments of several commands.
    const std::string may = R"("from":"20240501","to":"20240531","company":"ACME Traders")";

    struct Case {
        std::string command;
        std::string arguments;
        // A JSON pointer into the reply and the value it must hold.
        std::vector<std::pair<std::string, json>> expected;
    };
    // The sales group counts the taxable 2000.0, while the period total takes the sale with its
    // tax: 2000.0 + 2360.0 = 4360.0. Finding vouchers is a listing and not a total, so it shows
    // the cancelled P-7, flagged and ahead of the earlier P-5, but not the optional P-6. The
    // GSTR-1 figures hold only S-11, with 2000.0 × 0.18 = 360.0 of IGST, yet its document count is
    // 2 because the cancelled S-10 used up a number.
    const Case cases[] = {
        {"tally_get_ledger_transactions", R"({"ledger":"Rent",)" + may + "}",
         {{"/0/voucherNumber", "P-5"}, {"/0/amount", 2000.0}, {"/1", nullptr}}},
        {"tally_ledger_entries", R"({"ledger":"Rent",)" + may + "}",
         {{"/0/voucherNumber", "P-5"}, {"/1", nullptr}}},
        {"tally_get_group_transactions", R"({"group":"Indirect Expenses",)" + may + "}",
         {{"/count", 1}, {"/totalAmount", 2000.0}}},
        {"tally_get_group_transactions", R"({"group":"Sales Accounts",)" + may + "}",
         {{"/count", 1}, {"/totalAmount", 2000.0}, {"/transactions/0/voucherNumber", "S-11"}}},
        {"tally_get_period_transactions", "{" + may + "}",
         {{"/count", 2}, {"/totalAmount", 2000.0 + 2360.0}}},
        {"tally_find_vouchers",
         R"({"input":{"company":"ACME Traders","ledger":"Rent","from":"20240501","to":"20240531"}})",
         {{"/matched", 2},
          {"/vouchers/0/voucherNumber", "P-7"},
          {"/vouchers/0/cancelled", true},
          {"/vouchers/1/voucherNumber", "P-5"}}},
        {"tally_get_gstr1_summary", R"({"from":"20240501","to":"20240531"})",
         {{"/sections/b2b", 1},
          {"/totals/taxableValue", 2000.0},
          {"/totals/igst", 360.0},
          {"/documents/0/count", 2},
          {"/documents/0/cancelled", 1}}},
    };
    for (const Case& c : cases) {
        const json answer = reply(c.command, c.arguments);
        for (const auto& [pointer, value] : c.expected) {
            const json::json_pointer at(pointer);
            // A pointer that leads nowhere reads as null. That is how the expectation {"/1",
            // nullptr} states that the list has no second row.
            const json found = answer.contains(at) ? answer.at(at) : json(nullptr);
            EXPECT_EQ(found, value) << c.command << " " << c.arguments << " at " << pointer
                                    << ": " << answer.dump();
        }
    }
}

// A journal that names Rent on two lines counts the net of both, as TallyPrime's ledger
// report does: two debits add up, a debit and a credit net out.
TEST_F(BooksFigures, ALedgerOnTwoLinesOfOneVoucherCountsBothLines) {
    fakes::FakeVoucher two_debits;
    two_debits.voucher_type_name = "Journal";
    two_debits.voucher_number = "J-1";
    two_debits.date = "20240510";
    two_debits.entries = {{"Rent", "-1000.00"}, {"Rent", "-500.00"}, {"HDFC Bank", "1500.00"}};
    // Copying keeps the Journal type, and the number, date and entries are then replaced.
    fakes::FakeVoucher netted = two_debits;
    netted.voucher_number = "J-2";
    netted.date = "20240520";
    // The two Rent lines have the bank between them, so they must be matched by name and not by
    // position: -1000.10 + 300.10 = -700.00, a net debit.
    netted.entries = {{"Rent", "-1000.10"}, {"HDFC Bank", "700.00"}, {"Rent", "300.10"}};
    fakes::FakeVoucher mostly_credit = two_debits;
    mostly_credit.voucher_number = "J-3";
    mostly_credit.date = "20240525";
    // Here the credit is larger: -200.00 + 450.00 = 250.00, so the row turns into a credit.
    mostly_credit.entries = {{"Rent", "-200.00"}, {"Rent", "450.00"}, {"HDFC Bank", "-250.00"}};
    serve(company_with({two_debits, netted, mostly_credit}));
    const std::string may = R"("from":"20240501","to":"20240531","company":"ACME Traders")";

    const json rent = reply("tally_get_ledger_transactions", R"({"ledger":"Rent",)" + may + "}");
    struct Row {
        std::string number;
        double amount;
        bool is_debit;
    };
    // Amounts are given without a sign, and the direction is in is_debit alone. They are compared
    // exactly, so a rounding remainder from adding 1000.10 and 300.10 would fail the test.
    const Row rows[] = {{"J-1", 1500.0, true}, {"J-2", 700.0, true}, {"J-3", 250.0, false}};
    // Stops the test here if a row is missing, since the loop indexes the reply by position.
    ASSERT_EQ(rent.size(), std::size(rows)) << rent.dump();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rent[i]["voucherNumber"], rows[i].number);
        EXPECT_EQ(rent[i]["amount"], rows[i].amount) << rows[i].number;
        EXPECT_EQ(rent[i]["isDebit"], rows[i].is_debit) << rows[i].number;
        // The bank is named once, and Rent is not listed as its own contra although it has a
        // second line.
        EXPECT_EQ(rent[i]["contraLedgers"], json::array({"HDFC Bank"})) << rows[i].number;
    }
    const json group =
        reply("tally_get_group_transactions", R"({"group":"Indirect Expenses",)" + may + "}");
    EXPECT_EQ(group["count"], 3);
    // The total adds the sizes of the rows whatever their direction: 2450.0. Taking the credit of
    // J-3 away would give 1950.0.
    EXPECT_EQ(group["totalAmount"], 1500.0 + 700.0 + 250.0);
    const json period = reply("tally_get_period_transactions", "{" + may + "}");
    EXPECT_EQ(period["totalAmount"], 1500.0 + 700.0 + 250.0);
    EXPECT_EQ(period["transactions"][0]["ledger"], "Rent");
}

// The Profit and Loss takes TallyPrime's own "Nett Profit" or "Nett Loss" line; without any
// such line it works the figure out from the top-level lines and says so.
TEST_F(BooksFigures, NetProfitFromTallysLineOrWorkedOut) {
    using Lines = std::vector<fakes::FakeReportLine>;
    // The net profit is a json value so that a case can expect null.
    struct Case {
        std::string company;
        Lines lines;
        json net_profit;
        bool computed;
    };
    // In "No Line Co" only the lines with a figure in the first column are added: 45000.10 - 5000
    // - 1200 + 1500 - 25000 = 15300.10. Sales and Rent have theirs in the second column and repeat
    // part of a line above, so adding them would count the money twice. In "Nett Profit Co" the
    // sum would also be 15000, so only the computed flag shows that the line itself was used. A
    // report without lines gives null and is not marked as computed.
    const std::vector<Case> cases = {
        {"Nett Profit Co",
         {{"Sales Accounts", "45000.00", ""},
          {"Purchase Accounts", "-5000.00", ""},
          {"Indirect Expenses", "-25000.00", ""},
          {"Nett Profit", "15000.00", ""}},
         15000.0,
         false},
        {"Nett Loss Co",
         {{"Sales Accounts", "1000.00", ""}, {"Indirect Expenses", "-1800.00", ""},
          {"Nett Loss", "-800.00", ""}},
         -800.0,
         false},
        {"No Line Co",
         {{"Sales Accounts", "45000.10", ""},
          {"Sales", "", "45000.10"},
          {"Purchase Accounts", "-5000.00", ""},
          {"Opening Stock", "-1200.00", ""},
          {"Closing Stock", "1500.00", ""},
          {"Indirect Expenses", "-25000.00", ""},
          {"Rent", "", "-25000.00"}},
         15300.1,
         true},
        {"No Line Loss Co",
         {{"Sales Accounts", "100.00", ""}, {"Indirect Expenses", "-350.00", ""}},
         -250.0,
         true},
        {"Empty Co", {}, nullptr, false},
    };
    auto companies = small_companies();
    // A copy, not a reference, because the vector is cleared on the next line.
    const fakes::FakeCompany acme = companies.front();
    companies.clear();
    for (const Case& c : cases) {
        fakes::FakeCompany company = acme;
        company.name = c.company;
        company.reports["Profit and Loss"] = c.lines;
        // One double serves all the companies, and each request picks its report by the company
        // name in its parameters.
        companies.push_back(std::move(company));
    }
    serve(std::move(companies));
    for (const Case& c : cases) {
        const std::string params =
            R"({"params":{"from":"20240401","to":"20250331","company":")" + c.company + R"("}})";
        const json report = reply("tally_get_profit_and_loss", params);
        EXPECT_EQ(report["netProfit"], c.net_profit) << c.company;
        EXPECT_EQ(report["netProfitComputed"], c.computed) << c.company;
        // Every line counts as a row, also those left out of the sum: 7 for "No Line Co".
        EXPECT_EQ(report["rowCount"], c.lines.size()) << c.company;
        // The summary has to give the same figure and the same flag as the full report.
        const json summary = reply("tally_get_profit_and_loss_summary", params);
        EXPECT_EQ(summary["netProfit"], c.net_profit) << c.company;
        EXPECT_EQ(summary["netProfitComputed"], c.computed) << c.company;
    }
}

}  // namespace
}  // namespace zorvane::masters
