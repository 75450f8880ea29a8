// The masters' commands through the command runner: their argument checks (which cost no
// TallyPrime call) and their replies against the double.
#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::masters {
namespace {

// Each test gets a fresh double and a fresh command context, so request counts and caches start
// empty and no test depends on another's order.
struct MastersCommands : testing::CommandFixture {
    MastersFakeTally tally;

    // The base set-up comes first because the configuration call already runs through the command
    // runner. The port is read from the running double, since it is not fixed. A reply of "null"
    // is success; if it fails, the assertion stops the test before commands go to a wrong address.
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_EQ(call("tally_set_config",
                       R"({"host":"127.0.0.1","port":)" + std::to_string(tally.fake->port()) + "}"),
                  "null");
    }
};

TEST_F(MastersCommands, ArgumentsAreCheckedBeforeTallyIsAsked) {
    struct Case {
        std::string command;
        std::string arguments;
        std::string expected;
    };
    // Three kinds of refusal are mixed here: a missing key, a value of the wrong JSON type, and
    // text that is blank once trimmed. The first two name the argument and the command, the third
    // is a short message. The last case has valid arguments and fails for another reason: no
    // status check has run yet, so the command gives up without trying the double, although it is
    // listening.
    const Case cases[] = {
        {"tally_get_company_identity", "{}",
         "error: invalid args `company` for command `tally_get_company_identity`: command "
         "tally_get_company_identity missing required key company"},
        {"tally_get_company_identity", R"({"company":"  "})", "error: company is required"},
        {"tally_find_party_ledger", R"({"company":" ","gstin":"29AAACI1234A1Z1"})",
         "error: company is required"},
        {"tally_find_party_ledger", R"({"company":"ACME Traders","name":5})",
         "error: invalid args `name` for command `tally_find_party_ledger`: invalid type: "
         "integer `5`, expected a string"},
        {"tally_ledger_tds_info", R"({"company":"ACME Traders","ledger":" "})",
         "error: company and ledger are required"},
        {"tally_ledger_tds_info", R"({"company":"","ledger":"Rent"})",
         "error: company and ledger are required"},
        {"tally_ledger_settings", R"({"company":"ACME Traders","name":" "})",
         "error: name is required"},
        {"tally_ledger_settings", R"({"name":"Rent"})",
         "error: invalid args `company` for command `tally_ledger_settings`: command "
         "tally_ledger_settings missing required key company"},
        {"tally_gst_defaults", R"({"company":"ACME Traders","group":1})",
         "error: invalid args `group` for command `tally_gst_defaults`: invalid type: integer "
         "`1`, expected a string"},
        {"tally_get_groups", R"({"company":7})",
         "error: invalid args `company` for command `tally_get_groups`: invalid type: integer "
         "`7`, expected a string"},
        {"tally_get_ledger_transactions", R"({"from":"20240401"})",
         "error: invalid args `ledger` for command `tally_get_ledger_transactions`: command "
         "tally_get_ledger_transactions missing required key ledger"},
        {"tally_ledger_entries", R"({"company":"ACME Traders","ledger":"  "})",
         "error: ledger name is required"},
        {"tally_get_group_transactions", R"({"group":"expenses","includeSubGroups":"no"})",
         "error: invalid args `includeSubGroups` for command `tally_get_group_transactions`: "
         "invalid type: string \"no\", expected a boolean"},
        {"tally_get_period_transactions", R"({"company":"ACME Traders"})",
         "error: TallyPrime is not reachable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.command, c.arguments), c.expected) << c.command << " " << c.arguments;
    }
    // Zero covers the set-up as well: storing the address sends nothing to TallyPrime.
    EXPECT_EQ(tally.fake->request_count(), 0U);
}

TEST_F(MastersCommands, RepliesAgainstTheDouble) {
    // The double is running, yet this fails until tally_check_status has recorded it as reachable.
    // The same call succeeds two steps later, so tests of such commands must check the status
    // first.
    EXPECT_EQ(call("tally_get_groups", R"({"company":"ACME Traders"})"),
              "error: TallyPrime is not reachable");
    EXPECT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    const std::string groups = call("tally_get_groups", R"({"company":"ACME Traders"})");
    EXPECT_NE(groups.find(R"({"name":"Current Liabilities","parent":null,"isPrimary":true,)"
                          R"("nature":"liability","ledgerCount":0})"),
              std::string::npos)
        << groups;
    // The status reply above shows no selected company, so a command that falls back on the
    // selection has nothing to use and refuses.
    EXPECT_EQ(call("tally_get_groups", R"({})"), "error: No company is selected for this chat");
    // No matching party is an ordinary answer, null, and not an error.
    EXPECT_EQ(call("tally_find_party_ledger", R"({"company":"ACME Traders","name":"Globex Corp"})"),
              "null");
    // The asked and the stored name differ only in the company form, Pvt. Ltd. against Private
    // Limited, and both reduce to the same key.
    EXPECT_EQ(call("tally_find_party_ledger",
                   R"({"company":"ACME Traders","name":"Sharma Traders Pvt. Ltd."})"),
              R"({"name":"Sharma Traders Private Limited","matchedBy":"name"})");
    // The company is matched after trimming and without regard to case, and the start of the books
    // is returned with dashes, unlike the plain YYYYMMDD dates in other replies.
    EXPECT_EQ(call("tally_get_company_identity", R"({"company":" acme traders "})"),
              R"({"guid":"5f2c1a7e-0000-4000-8000-acme00000001","booksFrom":"2024-04-01"})");
    // A company TallyPrime has not loaded is refused, never read as a company without details.
    EXPECT_EQ(call("tally_get_company_identity", R"({"company":"Beta Industries"})"),
              "error: The company \"Beta Industries\" is not open in TallyPrime. Open it in TallyPrime "
              "and try again.");
    EXPECT_EQ(call("tally_get_company_details", R"({"company":"Nobody"})"),
              "error: The company \"Nobody\" is not open in TallyPrime. Open it in TallyPrime and try "
              "again.");
    // The name is trimmed and matched without case, and the reply carries the stored spelling.
    // Only the start and the end are compared, so the rest of the rate list between them is not
    // pinned here.
    const std::string rent = call("tally_ledger_settings", R"({"company":"ACME Traders","name":" rent "})");
    EXPECT_TRUE(rent.starts_with(R"({"name":"Rent","parent":"Indirect Expenses","gstApplicable":true,)"
                                 R"("gst":{"applicableFrom":"20240401","source":"Specify Details Here",)"
                                 R"("rates":[{"head":"Central Tax","valuation":"Based on Value","rate":9.0},)"))
        << rent;
    EXPECT_TRUE(rent.ends_with(R"("typeOfSupply":"Services","taxability":"Taxable","hsnSac":"997212",)"
                               R"("description":"Rental services","rate":18.0,"reverseCharge":false}})"))
        << rent;
    // An unknown ledger in an open company gives null, whereas a company that is not open gives an
    // error.
    EXPECT_EQ(call("tally_ledger_settings", R"({"company":"ACME Traders","name":"Nothing"})"), "null");
    // Without a group argument the company's own defaults are returned and the group list is
    // empty.
    const std::string defaults = call("tally_gst_defaults", R"({"company":"ACME Traders"})");
    EXPECT_TRUE(defaults.starts_with(R"({"company":{"applicableFrom":"20170701",)")) << defaults;
    EXPECT_TRUE(defaults.ends_with(R"("groups":[]})")) << defaults;
    const std::string ledgers = call("tally_get_ledgers");
    EXPECT_TRUE(ledgers.starts_with(R"([{"name":"Capital","parent":"Capital Account"},)")) << ledgers;
    // TallyPrime's "&#4; Primary" is no parent, and its mark reaches no answer.
    EXPECT_NE(ledgers.find(R"({"name":"Profit & Loss A/c","parent":null})"), std::string::npos)
        << ledgers;
    // The mark could leak in two forms, as a JSON escape or as the raw control byte, so each
    // answer is searched for both.
    for (const std::string& answer : {groups, ledgers, call("tally_get_period_transactions",
                                                             R"({"from":"20240401","to":"20240731","company":"ACME Traders"})")}) {
        EXPECT_EQ(answer.find("\\u0004"), std::string::npos) << answer;
        EXPECT_EQ(answer.find('\x04'), std::string::npos) << answer;
    }
}

TEST_F(MastersCommands, AnInvoiceCountsEachOfItsPostingsOnce) {
    // The transaction commands below refuse to run until this check has marked TallyPrime as
    // reachable.
    ASSERT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    // S-5 of 10 July carries both views of its postings: its two stock lines go to its sales
    // ledger once.
    const std::string sales = call("tally_get_ledger_transactions",
                                   R"({"company":"ACME Traders","ledger":"Interstate Sale (IGST) @18%","from":"20240710","to":"20240710"})");
    // The two amounts fit together: 40,755.00 of goods plus 18% tax of 7,335.90 is 48,090.90, and
    // the round-off brings the party's debit to 48,091.00. Counting both views of the stock lines
    // would double the sales figure.
    EXPECT_NE(sales.find(R"("voucherNumber":"S-5")"), std::string::npos) << sales;
    EXPECT_NE(sales.find(R"("amount":40755.0,"isDebit":false)"), std::string::npos) << sales;
    const std::string party = call("tally_get_ledger_transactions",
                                   R"({"company":"ACME Traders","ledger":"Globex Corp","from":"20240710","to":"20240710"})");
    EXPECT_NE(party.find(R"("amount":48091.0,"isDebit":true)"), std::string::npos) << party;
    // One row per voucher, the first posting's ledger: Globex for S-5, Initech for PU-11 and EX-1.
    const std::string day = call("tally_get_period_transactions",
                                 R"({"from":"20240710","to":"20240710","company":"ACME Traders"})");
    // The total adds one amount per voucher, not every posting: S-5 gives 48,091.00 and PU-11
    // 11,800.00, which leaves 590.00 for EX-1.
    EXPECT_TRUE(day.starts_with(R"({"count":3,"totalAmount":60481.0,"truncated":false,)")) << day;
}

TEST_F(MastersCommands, TransactionsAndTheDayBookAcrossAChangeOfTallyPrime) {
    const std::string period = R"({"from":"20240401","to":"20240630","company":"ACME Traders"})";
    // This command answers before any status check, unlike tally_get_period_transactions. The
    // ledger is matched without case, and the range takes in 30 April and 1 June. Each row names
    // the other side of the voucher as its contra ledger.
    EXPECT_EQ(call("tally_ledger_entries",
                   R"({"company":"ACME Traders","ledger":"hdfc bank","from":"20240415","to":"20240610"})"),
              R"([{"date":"20240430","amount":25000.0,"isDebit":false,"contraLedger":"Rent",)"
              R"("voucherNumber":"P-1"},{"date":"20240601","amount":2000.0,"isDebit":false,)"
              R"("contraLedger":"Initech Supplies","voucherNumber":"PY-2"}])");
    ASSERT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    const std::string answer = call("tally_get_period_transactions", period);
    EXPECT_TRUE(answer.starts_with(R"({"count":9,"totalAmount":398926.0,"truncated":false,)"))
        << answer;
    // Reading a period leaves an entry in the day book cache. It is asserted because the checks
    // below, on keeping and dropping it, mean nothing without one.
    ASSERT_TRUE(context->documents->day_book.holds_entry());

    // The same address again changes nothing; another port is another TallyPrime.
    const std::string port = std::to_string(tally.fake->port());
    ASSERT_EQ(call("tally_set_config", R"({"host":"127.0.0.1","port":)" + port + "}"), "null");
    EXPECT_TRUE(context->documents->day_book.holds_entry());
    // Entries read from one TallyPrime must not answer for another, so a changed port empties the
    // cache. Nothing has to listen on the new port, as the cache goes when the configuration is
    // stored.
    ASSERT_EQ(call("tally_set_config", R"({"host":"127.0.0.1","port":1})"), "null");
    EXPECT_FALSE(context->documents->day_book.holds_entry());
}

TEST_F(MastersCommands, LedgerSaveChecksBeforeTallyIsAsked) {
    // A fragment to splice in as the last member of an input object: the cases supply the comma
    // before it and the closing brace after it. Its only wrong value is Good, which the messages
    // show in lower case.
    const std::string gst =
        R"("gst":{"applicableFrom":"20240401","typeOfSupply":"Good","taxability":"Taxable",)"
        R"("reverseCharge":false})";
    struct Case {
        std::string command;
        std::string input;
        std::string expected;
    };
    // The same fault is reported in two ways: the check command returns a JSON list of problems,
    // while the save command fails with an error. A gst value that is not an object is refused
    // while the arguments are being read, before either kind of message is formed.
    const Case cases[] = {
        {"tally_check_ledger_save", R"({"company":"ACME Traders","name":"Rent",)" + gst + "}",
         R"(["gst.typeOfSupply must be Goods or Services, not good"])"},
        {"tally_check_ledger_save", R"({"company":"ACME Traders","name":"  "})",
         R"(["name is required."])"},
        {"tally_save_ledger", R"({"company":"ACME Traders","name":"  "})",
         "error: name is required"},
        {"tally_save_ledger", R"({"company":" ","name":"Rent","parent":"Indirect Expenses"})",
         "error: company is required"},
        {"tally_save_ledger", R"({"company":"ACME Traders","name":"Rent",)" + gst + "}",
         "error: gst.typeOfSupply must be Goods or Services, not good"},
        {"tally_save_ledger", R"({"company":"ACME Traders","name":"Rent","gst":"x"})",
         "error: invalid args `input` for command `tally_save_ledger`: invalid type: string "
         "\"x\", expected struct LedgerGstInput"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.command, R"({"input":)" + c.input + "}"), c.expected) << c.input;
    }
    // Every case above is settled from the input alone, so even the check command has not looked
    // up the ledger yet.
    EXPECT_EQ(tally.fake->request_count(), 0U);
}

TEST_F(MastersCommands, LedgerSaveAgainstTheDouble) {
    // A blank company in the check means the selected one; the double then answers for its
    // first company.
    EXPECT_EQ(call("tally_check_ledger_save",
                   R"({"input":{"company":"","name":"Courier Charges","parent":"   "}})"),
              R"(["No ledger named Courier Charges; give parent to create it."])");
    // An empty list means the save may go ahead. The check itself creates nothing, since the save
    // further down still reports the ledger as created.
    EXPECT_EQ(call("tally_check_ledger_save",
                   R"({"input":{"company":"ACME Traders","name":"Courier Charges","parent":"indirect expenses"}})"),
              "[]");

    // The cache is filled by hand so that the test can see which save empties it; the content does
    // not matter.
    context->tally.store_group_cache(
        "ACME Traders", {records::GroupDto{"Capital Account", std::nullopt, true, std::nullopt, 1}});
    // A save refused before the import changes nothing in TallyPrime, so the cached groups are
    // still right and must survive.
    EXPECT_EQ(call("tally_save_ledger", R"({"input":{"company":"ACME Traders","name":"Nope"}})"),
              "error: No ledger named Nope; give parent to create it.");
    EXPECT_TRUE(context->tally.cached_groups("ACME Traders").has_value());

    // The parent is given in lower case and comes back in the group's own spelling. No gst was
    // given, so the new ledger has none.
    EXPECT_EQ(call("tally_save_ledger",
                   R"({"input":{"company":"ACME Traders","name":"Courier Charges","parent":"indirect expenses"}})"),
              R"({"action":"created","ledger":{"name":"Courier Charges","parent":"Indirect Expenses",)"
              R"("gstApplicable":false,"gst":null}})");
    // TallyPrime took the import: the cached groups no longer count the ledgers right.
    EXPECT_FALSE(context->tally.cached_groups("ACME Traders").has_value());
}

TEST_F(MastersCommands, VoucherSearchAgainstTheDouble) {
    // Both vouchers of 1 June touch INV-7: the purchase side opens it with 5,900.00 and PY-2 pays
    // 2,000.00 against it, which leaves the 3,900.00 outstanding listed below. The reply puts
    // master id 10 ahead of 9.
    const std::string found = call(
        "tally_find_vouchers",
        R"({"input":{"company":"ACME Traders","ledger":"Initech Supplies","from":"20240601","to":"20240601"}})");
    EXPECT_TRUE(found.starts_with(
        R"({"matched":2,"scanned":2,"truncated":false,"vouchers":[{"date":"20240601",)"
        R"("voucherType":"Payment","voucherNumber":"PY-2","reference":null,"referenceDate":null,)"
        R"("narration":null,"partyLedger":"Initech Supplies","masterId":"10","cancelled":false,)"
        R"("optional":false,"lines":[{"ledger":"Initech Supplies","amount":2000.0,"side":"debit",)"
        R"("bills":[{"name":"INV-7","billType":"Agst Ref","amount":2000.0}]},)"))
        << found;
    EXPECT_NE(found.find(R"("masterId":"9")"), std::string::npos);
    EXPECT_NE(found.find(R"({"ledger":"Initech Supplies","amount":5900.0,"side":"credit",)"
                         R"("bills":[{"name":"INV-7","billType":"New Ref","amount":5900.0}]})"),
              std::string::npos);
    // The open bills are those of the ledger as a whole and are not limited to the searched day,
    // so bills of 20 May and 10 July appear too. The comparison stops before the elapsed time,
    // which differs from run to run.
    EXPECT_NE(found.find(R"("ledgerBills":[{"name":"ADV-1","date":"20240520","outstanding":500.0,)"
                         R"("paidAhead":true},{"name":"INV-7","date":"20240601","outstanding":3900.0,)"
                         R"("paidAhead":false},{"name":"INIT/90","date":"20240710","outstanding":11800.0,)"
                         R"("paidAhead":false}],"elapsedMs":)"),
              std::string::npos)
        << found;

    // Counted here to show that billsOnly costs exactly one request: the vouchers are not read, so
    // matched and scanned stay at zero. The paidAheadOnly filter then leaves ADV-1 out of the
    // three open bills.
    const std::size_t before = tally.fake->request_count();
    const std::string bills = call(
        "tally_find_vouchers",
        R"({"input":{"company":"ACME Traders","ledger":"Initech Supplies","billsOnly":true,"paidAheadOnly":true}})");
    EXPECT_TRUE(bills.starts_with(
        R"({"matched":0,"scanned":0,"truncated":false,"vouchers":[],"ledgerBills":[{"name":"ADV-1",)"
        R"("date":"20240520","outstanding":500.0,"paidAhead":true}],"elapsedMs":)"))
        << bills;
    EXPECT_EQ(tally.fake->request_count(), before + 1);

    EXPECT_EQ(call("tally_find_vouchers", R"({"input":{"company":"ACME Traders","reference":"INV-7"}})"),
              "error: Pass a ledger, or both from and to. A search with only a reference reads "
              "every voucher in the company and can stop Tally.");
    EXPECT_EQ(call("tally_find_vouchers", R"({"input":{"company":" "}})"), "error: company is required");
    EXPECT_EQ(call("tally_find_vouchers", R"({"input":"ACME"})"),
              "error: invalid args `input` for command `tally_find_vouchers`: invalid type: string "
              "\"ACME\", expected struct FindVouchersInput");
    // The count has not moved since the bills search, so all three refusals above came before any
    // request.
    EXPECT_EQ(tally.fake->request_count(), before + 1);
}

TEST_F(MastersCommands, FinancialStatementsAndGstr1AgainstTheDouble) {
    // With empty params the period stays null in the reply, and the request asks for the exploded
    // report. Equal debit and credit totals give an imbalance of zero.
    const std::string trial = call("tally_get_trial_balance", R"({"params":{}})");
    EXPECT_TRUE(trial.starts_with(R"({"from":null,"to":null,"rowCount":8,"totalDebit":148400.0,)"
                                  R"("totalCredit":148400.0,"imbalance":0.0,"rows":[{"name":"Capital",)"
                                  R"("debit":null,"credit":100000.0},)"))
        << trial;
    EXPECT_NE(tally.fake->requests().back().text.value_or("").find("<EXPLODEFLAG>Yes</EXPLODEFLAG>"),
              std::string::npos);
    // Only an explicit false turns the explode flag off for this report.
    EXPECT_TRUE(call("tally_get_trial_balance", R"({"params":{"explode":false}})").starts_with("{"));
    EXPECT_EQ(tally.fake->requests().back().text.value_or("").find("<EXPLODEFLAG>Yes"),
              std::string::npos);
    // The dates are trimmed before use. The profit is taken from the report's own Nett Profit
    // line, hence netProfitComputed is false, and it agrees with 45,000 - 25,000 - 5,000 = 15,000.
    // Top lines are ordered by size without sign, so -25,000 stands before 15,000.
    const std::string summary = call("tally_get_profit_and_loss_summary",
                                     R"({"params":{"from":" 20240401 ","to":"20240630"}})");
    EXPECT_EQ(summary,
              R"({"from":"20240401","to":"20240630","rowCount":4,"netProfit":15000.0,)"
              R"("netProfitComputed":false,"topLines":[)"
              R"({"name":"Sales Accounts","mainAmount":45000.0,"subAmount":null},)"
              R"({"name":"Indirect Expenses","mainAmount":-25000.0,"subAmount":null},)"
              R"({"name":"Nett Profit","mainAmount":15000.0,"subAmount":null},)"
              R"({"name":"Purchase Accounts","mainAmount":-5000.0,"subAmount":null}]})");
    // The summary, unlike the trial balance, does not ask for the exploded report by default.
    EXPECT_EQ(tally.fake->requests().back().text.value_or("").find("<EXPLODEFLAG>Yes"),
              std::string::npos);
    const std::size_t before = tally.fake->request_count();
    EXPECT_EQ(call("tally_get_balance_sheet", R"({"params":{"from":"2024-04-01"}})"),
              "error: from must be YYYYMMDD, got: 2024-04-01");
    // Both dates are wrong here and only the first is reported, since from is checked before to.
    EXPECT_EQ(call("tally_get_gstr1_summary", R"({"from":"2024-04-01","to":"x"})"),
              "error: from must be YYYYMMDD, got: 2024-04-01");
    EXPECT_EQ(tally.fake->request_count(), before);

    // Total tax is the sum of its parts: 180 + 27,090 + 27,090 + 0 = 54,360. The documents section
    // counts the two document types, not the five vouchers they cover.
    EXPECT_EQ(call("tally_get_gstr1_summary",
                   R"({"from":"20240401","to":"20240630","company":"ACME Traders"})"),
              R"({"from":"20240401","to":"20240630","companyGstin":"29ABCDE1234F1Z5",)"
              R"("source":"voucherDerived","sections":{"b2b":1,"b2cl":0,"b2cs":2,"cdnr":1,"hsn":0,)"
              R"("documents":2},"totals":{"taxableValue":310250.0,"igst":180.0,"cgst":27090.0,)"
              R"("sgst":27090.0,"cess":0.0,"totalTax":54360.0},"documents":[{"documentType":)"
              R"("Credit Note","count":1,"cancelled":0},{"documentType":"Sales","count":4,)"
              R"("cancelled":0}],"hasData":true})");
}

TEST_F(MastersCommands, GstrOneTellsTaxLedgersByTheirMastersReadOncePerCompany) {
    ASSERT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    // 10 July: S-5's stock lines go to the sales ledger "Interstate Sale (IGST) @18%" (TAXTYPE
    // Others); IGST is Output IGST's 7,335.90 alone, the round-off is neither goods nor tax.
    const std::string expected =
        R"({"from":"20240710","to":"20240710","companyGstin":"29ABCDE1234F1Z5",)"
        R"("source":"voucherDerived","sections":{"b2b":1,"b2cl":0,"b2cs":0,"cdnr":0,"hsn":2,)"
        R"("documents":1},"totals":{"taxableValue":40755.0,"igst":7335.9,"cgst":0.0,"sgst":0.0,)"
        R"("cess":0.0,"totalTax":7335.9},"documents":[{"documentType":"Sales","count":1,)"
        R"("cancelled":0}],"hasData":true})";
    const std::string day = R"({"from":"20240710","to":"20240710","company":"ACME Traders"})";
    // Asked twice on purpose: the second reply must equal the first although the masters behind it
    // are not read again, as the counts below show.
    EXPECT_EQ(call("tally_get_gstr1_summary", day), expected);
    EXPECT_EQ(call("tally_get_gstr1_summary", day), expected);
    // The company is written in lower case here, so what was read for "ACME Traders" must be found
    // again without regard to case.
    const std::string found = call(
        "tally_find_vouchers",
        R"({"input":{"company":"acme traders","from":"20240710","to":"20240710","voucherTypes":["Purchase"]}})");
    EXPECT_NE(found.find(R"("voucherNumber":"EX-1")"), std::string::npos) << found;
    // The company's voucher types and ledger tax fields were read once for all three.
    std::size_t type_reads = 0;
    std::size_t tax_reads = 0;
    // Master reads are recognised by the collection id in the request text. A count of zero would
    // mean the masters were not consulted at all, and two that a later command read them again.
    for (const auto& request : tally.fake->requests()) {
        const std::string text = request.text.value_or("");
        type_reads += text.find("<ID>CustomVoucherTypeCollection</ID>") != std::string::npos ? 1 : 0;
        tax_reads += text.find("<ID>CustomLedgerTaxCollection</ID>") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(type_reads, 1U);
    EXPECT_EQ(tax_reads, 1U);
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

}  // namespace
}  // namespace zorvane::masters
