// The double's company model on its own: fixtures, the generator, and the answers it gives
// to requests written by hand (not by the program's writer).
#include "tests/fakes/fake_company.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

// Builds an Import Data request by hand, so that these tests do not lean on the program's own
// writer. The report, company and records go into the XML exactly as given, so a caller must pass
// text that is already escaped: a company called A&B has to be passed as A&amp;B.
std::string import_request(std::string_view report, std::string_view company,
                           std::string_view records) {
    std::string text =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY>"
        "<IMPORTDATA><REQUESTDESC><REPORTNAME>";
    text.append(report).append("</REPORTNAME>");
    // With no company name the whole STATICVARIABLES block is left out, not written empty. The
    // model then takes its first loaded company, which the voucher test below relies on.
    if (!company.empty()) {
        text.append("<STATICVARIABLES><SVCURRENTCOMPANY>").append(company);
        text.append("</SVCURRENTCOMPANY></STATICVARIABLES>");
    }
    // One TALLYMESSAGE holds however many records the caller joined together, so a single request
    // can mix good and refused records.
    text.append("</REQUESTDESC><REQUESTDATA><TALLYMESSAGE>").append(records);
    return text.append("</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
}

// Pins the ids that the shared fixture's records end up with. Other tests in this file compare
// these numbers with written answers, so a record added to the fixture may shift them.
TEST(FakeCompanyFixtureTest, SmallCompanyNumbersItsRecordsInOrder) {
    auto companies = load_fake_companies_file(small_company_fixture_path());
    ASSERT_TRUE(companies.has_value()) << companies.error();
    // A fatal check, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(companies->size(), 2U);
    const FakeCompany& acme = companies->front();
    EXPECT_TRUE(acme.loaded);
    EXPECT_FALSE(companies->back().loaded);
    // Groups, ledgers and vouchers share one sequence of master ids within a company: the first
    // group has 1, the first ledger 13 and the first voucher 31.
    EXPECT_EQ(acme.groups.front().master_id, 1);
    EXPECT_EQ(acme.ledgers.front().master_id, 13);
    EXPECT_EQ(acme.vouchers.front().master_id, 31);
    // Alter ids keep step with master ids here: index 3 is three places after the first voucher's
    // 31, which gives 34.
    EXPECT_EQ(acme.vouchers[3].alter_id, 34);
    // Round Off and Profit & Loss A/c name theirs (38, 39) after the vouchers the fixture
    // numbered first; the July vouchers come after them.
    EXPECT_EQ(acme.last_master_id, 42);
    // Ids a record names are kept and leave the count alone.
    EXPECT_EQ(acme.vouchers[5].master_id, 10);
    EXPECT_EQ(acme.vouchers[8].master_id, 37);
    EXPECT_EQ(acme.vouchers.back().master_id, 42);
}

// Each fixture is broken in one way: text that is not JSON, no list of companies, a company
// without a name, a voucher with a type but no date, and a ledger whose name is a number. The
// loader must return an error for each of them, not a half-filled company.
TEST(FakeCompanyFixtureTest, BadFixturesAreRefusedWithAReason) {
    const std::vector<std::string> fixtures = {
        "not json",
        "{}",
        R"({"companies": [{"groups": []}]})",
        R"({"companies": [{"name": "X", "vouchers": [{"voucher_type_name": "Sales"}]}]})",
        R"({"companies": [{"name": "X", "ledgers": [{"name": 5}]}]})",
    };
    for (const std::string& fixture : fixtures) {
        auto companies = load_fake_companies(fixture);
        // Has to be fatal: error() may be read only when there is no value, so the test must stop
        // here if a bad fixture was accepted.
        ASSERT_FALSE(companies.has_value()) << fixture;
        EXPECT_TRUE(companies.error().starts_with("company fixture: ")) << companies.error();
    }
    // The file loader reports a missing file through the same kind of result. Only the failure is
    // checked here, not its wording.
    EXPECT_FALSE(load_fake_companies_file("/nonexistent/fixture.json").has_value());
}

// Master ids and alter ids are counted apart. The group names 40 and 90, so the ledger, which
// names neither, gets 41 and 91. Counting on from a lower number could hand out an id that a
// record already holds.
TEST(FakeCompanyFixtureTest, NamedIdsAreKeptAndCountingGoesOnAfterTheHighest) {
    auto companies = load_fake_companies(
        R"({"companies": [{"name": "X", "groups": [{"name": "G", "master_id": 40, "alter_id": 90}],
            "ledgers": [{"name": "L", "parent": "G"}]}]})");
    ASSERT_TRUE(companies.has_value()) << companies.error();
    EXPECT_EQ(companies->front().ledgers.front().master_id, 41);
    EXPECT_EQ(companies->front().ledgers.front().alter_id, 91);
}

// Tests may compare against generated data only if the same arguments give the same records each
// time. Two separate runs are compared at their last records, where any drift in names, ids or
// amounts would have added up.
TEST(FakeCompanyGeneratorTest, SameCountsGiveTheSameCompany) {
    const FakeCompany first = generate_fake_company("Big", 20000, 50);
    const FakeCompany second = generate_fake_company("Big", 20000, 50);
    ASSERT_EQ(first.ledgers.size(), 20000U);
    ASSERT_EQ(first.vouchers.size(), 50U);
    // The number in a ledger's name is padded to six digits, so the first is Ledger 000001, the
    // name that the import tests below use.
    EXPECT_EQ(first.ledgers.back().name, "Ledger 020000");
    EXPECT_EQ(first.ledgers.back().master_id, second.ledgers.back().master_id);
    EXPECT_EQ(first.vouchers.back().entries.front().amount,
              second.vouchers.back().entries.front().amount);
    // Generated ids have no gaps: the last one equals the number of groups plus 20000 ledgers plus
    // 50 vouchers. The cast keeps the comparison between signed values.
    EXPECT_EQ(first.last_master_id, static_cast<std::int64_t>(first.groups.size() + 20000 + 50));
}

// Asks for 72 vouchers over 36 months and collects the different months in the order in which they
// first appear. The indexes checked below therefore also prove that the vouchers run forward in
// time.
TEST(FakeCompanyGeneratorTest, VouchersSpreadOverTheMonthsAsked) {
    const FakeCompany company = generate_fake_company("Long", 10, 72, 36);
    std::vector<std::string> months;
    for (const FakeVoucher& voucher : company.vouchers) {
        // Dates are written YYYYMMDD, so the first six characters are the year and month: 20240405
        // gives 202404.
        const std::string month = voucher.date.substr(0, 6);
        if (std::find(months.begin(), months.end(), month) == months.end()) {
            months.push_back(month);
        }
    }
    // Fatal, since the fixed indexes below would read past the end of a shorter list.
    ASSERT_EQ(months.size(), 36U);
    EXPECT_EQ(months.front(), "202404");
    // Index 8 is the ninth month counted from April 2024, which is December; index 9 must then
    // step into the next year. The last, index 35, is two years and eleven months after the first:
    // March 2027.
    EXPECT_EQ(months[8], "202412");
    EXPECT_EQ(months[9], "202501");
    EXPECT_EQ(months.back(), "202703");
    // Nine months by default, as before.
    EXPECT_EQ(generate_fake_company("Short", 10, 10).vouchers.back().date, "20240410");
}

// Runs one voucher through each postings form and checks which entry lists the export holds, in
// what order, and whether the stock line's accounting allocation is repeated among the ledger
// entries.
TEST(FakeCompanyModelTest, AnInvoiceWithStockLinesIsWrittenInTheFormItsFixtureNames) {
    // The lists each form writes, in order, by their opening tags.
    struct Case {
        std::string form;  // "" = the fixture names none
        bool is_invoice;
        std::vector<std::string> lists;
    };
    const std::vector<Case> cases{
        {"", true,
         {"<LEDGERENTRIES.LIST>", "<ALLINVENTORYENTRIES.LIST>", "<ALLLEDGERENTRIES.LIST>"}},
        {"both", false,
         {"<LEDGERENTRIES.LIST>", "<ALLINVENTORYENTRIES.LIST>", "<ALLLEDGERENTRIES.LIST>"}},
        {"all", true, {"<ALLINVENTORYENTRIES.LIST>", "<ALLLEDGERENTRIES.LIST>"}},
        {"ledger", true, {"<LEDGERENTRIES.LIST>", "<INVENTORYENTRIES.LIST>"}},
        // Not an invoice: the entries as they are, then the stock lines.
        {"", false, {"<ALLLEDGERENTRIES.LIST>", "<ALLINVENTORYENTRIES.LIST>"}},
    };
    for (const Case& c : cases) {
        // Names the form in any failure below, as all the cases run through the same checks.
        SCOPED_TRACE(c.form + (c.is_invoice ? " invoice" : ""));
        // The two ledger entries alone leave -590.00 + 90.00 = -500.00; the Sales allocation of
        // 500.00 inside the stock line brings the voucher to zero. In the raw string the
        // narration's escapes reach the JSON reader untouched, and it is the reader that turns
        // them into a control character and line breaks.
        const std::string fixture =
            std::string(R"({"companies":[{"name":"Stock Co","vouchers":[{"voucher_type_name":"Sales",)") +
            R"("date":"20240405","narration":"a\u0005b\r\n","is_invoice":)" + (c.is_invoice ? "true" : "false") +
            R"(,"postings_form":")" + c.form + R"(","entries":[{"ledger_name":"Globex","amount":"-590.00",)" +
            R"("is_party_ledger":true},{"ledger_name":"Output IGST","amount":"90.00"}],)" +
            R"("inventory_entries":[{"stock_item_name":"Widget","amount":"500.00","accounting_allocations":[)" +
            R"({"ledger_name":"Sales","amount":"500.00"}]}]}]}]})";
        const auto companies = load_fake_companies(fixture);
        ASSERT_TRUE(companies.has_value()) << companies.error();
        FakeCompanyModel model(*companies);
        // The request names neither a company nor a period, so it is answered from the only
        // company, with its one voucher.
        const std::string answer = answer_text(model.answer(request_of(
            "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
            "<ID>All Vouchers</ID></HEADER></ENVELOPE>")));
        std::vector<std::string> lists;
        // Each tag is searched for with its opening bracket. Without it LEDGERENTRIES.LIST would
        // also be found inside ALLLEDGERENTRIES.LIST, and a list that was never written would
        // count as present.
        for (const std::string_view tag : {"<LEDGERENTRIES.LIST>", "<ALLLEDGERENTRIES.LIST>",
                                           "<ALLINVENTORYENTRIES.LIST>", "<INVENTORYENTRIES.LIST>"}) {
            if (answer.find(tag) != std::string::npos) {
                lists.emplace_back(tag);
            }
        }
        // Puts the tags found in the order of their first place in the answer. Each one is known
        // to occur, so no search here comes back empty-handed, and the result can be compared
        // directly with the case's list.
        std::ranges::sort(lists, {}, [&](const std::string& tag) { return answer.find(tag); });
        EXPECT_EQ(lists, c.lists) << answer;
        // The whole list holds the allocation as one more entry; the ledger view never does.
        const std::size_t all = answer.find("<ALLLEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME>");
        // The allocation is expected as an entry of its own for "both", for "all", and for an
        // invoice whose form is left empty. It is not expected for "ledger", nor for the voucher
        // that is not an invoice.
        EXPECT_EQ(all != std::string::npos, c.form == "both" || c.form == "all" ||
                                                (c.form.empty() && c.is_invoice));
        EXPECT_EQ(answer.find("<LEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME>"), std::string::npos);
        // A narration's control character goes out raw, its line breaks as references.
        EXPECT_NE(answer.find("<NARRATION>a\x05" "b&#13;&#10;</NARRATION>"), std::string::npos);
    }
}

// Checks how an allocation's ISDEEMEDPOSITIVE is chosen. If the fixture does not set it, the sign
// of the amount decides: 500.00 gives No and -20.00 gives Yes. A value set in the fixture wins
// over the sign, so 5.00 marked true is written as Yes.
TEST(FakeCompanyModelTest, InventoryEntriesCarryTheirAccountingAllocations) {
    const auto companies = load_fake_companies(R"({"companies":[{"name":"Stock Co",
        "groups":[{"name":"Sales Accounts"}],"ledgers":[{"name":"Sales","parent":"Sales Accounts"}],
        "vouchers":[{"voucher_type_name":"Sales","date":"20240405","inventory_entries":[
          {"stock_item_name":"Widget","amount":"500.00","accounting_allocations":[
            {"ledger_name":"Sales","amount":"500.00"},
            {"ledger_name":"Returns","amount":"-20.00"},
            {"ledger_name":"Sales","amount":"5.00","is_deemed_positive":true}]}]}]}]})");
    ASSERT_TRUE(companies.has_value()) << companies.error();
    FakeCompanyModel model(*companies);
    const std::string answer = answer_text(model.answer(request_of(
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>All Vouchers</ID></HEADER></ENVELOPE>")));
    // Matches one unbroken run of elements, so it also fixes their order: the item and its amount
    // come first, then the allocation nested inside the stock line.
    EXPECT_NE(answer.find("<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Widget</STOCKITEMNAME>"
                          "<AMOUNT>500.00</AMOUNT><ACCOUNTINGALLOCATIONS.LIST>"
                          "<LEDGERNAME>Sales</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
                          "<AMOUNT>500.00</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<LEDGERNAME>Returns</LEDGERNAME><ISDEEMEDPOSITIVE>Yes"),
              std::string::npos);
    EXPECT_NE(answer.find("<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>5.00</AMOUNT>"),
              std::string::npos);
}

// What the double cannot serve it refuses as TallyPrime does, and lists: a request it has
// nothing for gets the bare RESPONSE (no envelope, no STATUS), an unknown report and a
// company that is not loaded STATUS 0 with TallyPrime's LINEERROR.
TEST(FakeCompanyModelTest, UnknownRequestsAreRefusedAsTallyPrimeRefusesThem) {
    FakeCompanyModel model({generate_fake_company("Big", 3)});
    // The complete answer, including its closing line break. It is compared as a whole, which
    // proves that no envelope or STATUS surrounds it.
    constexpr std::string_view bare = "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>\r\n";
    // Each pair is a request and what its answer must hold. The bare text stands for an exact
    // match, anything else for a fragment to be found in a STATUS 0 answer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
         "<ID>Stock Summary</ID></HEADER></ENVELOPE>",
         "<LINEERROR>Could not find Report &apos;Stock Summary&apos;!</LINEERROR>"},
        {"<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
         "<REQUESTDESC><REPORTNAME>Stock Items</REPORTNAME></REQUESTDESC></IMPORTDATA></BODY>"
         "</ENVELOPE>",
         std::string(bare)},
        {"<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
         "<ID>Nothing Declared</ID></HEADER></ENVELOPE>",
         std::string(bare)},
        {"<ENVELOPE><HEADER><TALLYREQUEST>Execute</TALLYREQUEST><TYPE>Action</TYPE>"
         "<ID>Quit</ID></HEADER></ENVELOPE>",
         std::string(bare)},
        {"<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
         "<ID>Ledger</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>Nobody"
         "</SVCURRENTCOMPANY></STATICVARIABLES></DESC></BODY></ENVELOPE>",
         "<LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;Nobody&apos;</LINEERROR>"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string answer = answer_text(model.answer(request_of(text)));
        // The bare form has no STATUS element, so the checks after this block would fail on it;
        // hence the early continue.
        if (expected == bare) {
            EXPECT_EQ(answer, bare);
            continue;
        }
        EXPECT_NE(answer.find("<STATUS>0</STATUS>"), std::string::npos) << answer;
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
    }
    // TALLYREQUEST, TYPE, ID and REPORTNAME are joined by single spaces even when a part is empty.
    // A missing REPORTNAME therefore leaves a space at the end, and the import, which has neither
    // TYPE nor ID, shows three spaces in a row. Refused reports and companies are listed along
    // with the unknown requests.
    EXPECT_EQ(model.unanswered_requests(),
              (std::vector<std::string>{"Export Data Stock Summary ", "Import Data   Stock Items",
                                        "Export Collection Nothing Declared ",
                                        "Execute Action Quit ", "Export Collection Ledger "}));
}

// A company with "closes_after_requests" is open for that many answers of the double, then
// closed: the company list leaves it out and a request naming it is refused.
TEST(FakeCompanyModelTest, ACompanyClosesAfterItsNumberOfAnswers) {
    auto companies = load_fake_companies(
        R"({"companies":[{"name":"ACME Traders","closes_after_requests":2,)"
        R"("groups":[{"name":"Capital Account"}]}]})");
    ASSERT_TRUE(companies.has_value()) << companies.error();
    ASSERT_EQ(companies->front().closes_after_requests, 2);
    // The model takes the companies over by move, so the loaded list must not be read after this
    // line.
    FakeCompanyModel model(std::move(*companies));
    const std::string list =
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>SDKListOfCompanies</ID></HEADER></ENVELOPE>";
    const std::string groups =
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>Group</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
        "</SVCURRENTCOMPANY></STATICVARIABLES></DESC></BODY></ENVELOPE>";
    // The next four calls depend on their order. Every answer counts, whichever request it serves:
    // this list is the first and the groups are the second, which uses up the limit of 2. The
    // third and fourth find the company closed.
    EXPECT_NE(answer_text(model.answer(request_of(list))).find("ACME Traders"), std::string::npos);
    EXPECT_NE(answer_text(model.answer(request_of(groups))).find("Capital Account"), std::string::npos);
    EXPECT_EQ(answer_text(model.answer(request_of(list))).find("ACME Traders"), std::string::npos);
    const std::string refused = answer_text(model.answer(request_of(groups)));
    EXPECT_NE(refused.find("<STATUS>0</STATUS>"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Could not set &apos;SVCurrentCompany&apos; to &apos;ACME Traders&apos;"),
              std::string::npos)
        << refused;
    // A closed company is marked as not loaded but stays in the model, so a test can still read
    // what it held.
    EXPECT_FALSE(model.companies().front().loaded);
}

// A request nested a million deep is answered like any unknown one, and the reader keeps
// what follows the deep part; only the nesting past 256 levels is flattened.
TEST(FakeCompanyModelTest, ADeeplyNestedRequestIsAnsweredWithoutCrashing) {
    const std::size_t depth = 1'000'000;
    std::string deep;
    // Each level takes 3 characters to open and 4 to close, 7 in all, so the text is built in one
    // allocation of about seven million characters.
    deep.reserve(depth * 7 + 100);
    for (std::size_t level = 0; level < depth; ++level) {
        deep += "<A>";
    }
    for (std::size_t level = 0; level < depth; ++level) {
        deep += "</A>";
    }
    const std::string text = "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
                             "<ID>Deep</ID></HEADER><BODY>" +
                             deep + "<AFTER>seen</AFTER></BODY></ENVELOPE>";
    FakeCompanyModel model({generate_fake_company("Big", 3)});
    const std::string answer = answer_text(model.answer(request_of(text)));
    // "Deep" is no known report, so the proper answer is a line error. Getting one at all shows
    // that the nesting did not exhaust the stack.
    EXPECT_NE(answer.find("<LINEERROR>"), std::string::npos) << answer.substr(0, 200);

    // Parses the same text again without the model, to look at the tree itself. The element
    // pointers below point into this document, so it must stay alive while they are used.
    const FakeXmlElement document = parse_fake_xml(text);
    const FakeXmlElement* body = document.find("BODY");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->child_text("AFTER"), "seen");
    std::size_t kept = 0;
    // Walks down the chain of first A children in a loop, without recursion. With the limit of 256
    // levels, two of them taken by ENVELOPE and BODY, the chain should be 254 long.
    for (const FakeXmlElement* element = body->child("A"); element != nullptr;
         element = element->child("A")) {
        ++kept;
    }
    // ENVELOPE and BODY above, under the unnamed root.
    EXPECT_EQ(kept, max_fake_xml_depth - 2);
}

// Each import counts every record and keeps the good ones; the answer takes the company's
// form: TallyPrime's bare RESPONSE, where the refused record is an exception, or the
// envelope, where it is an error.
TEST(FakeCompanyModelTest, ImportsCountEachRecordAndKeepTheGoodOnes) {
    struct Case {
        FakeImportAnswer form;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Both forms receive the same three records, two good and one refused. The refused one must
    // move from EXCEPTIONS to ERRORS with the form, while CREATED stays at 2.
    const Case cases[] = {
        {FakeImportAnswer::response,
         {"<RESPONSE>", "<CREATED>2</CREATED>", "<ERRORS>0</ERRORS>", "<EXCEPTIONS>1</EXCEPTIONS>",
          "<LASTVCHID>0</LASTVCHID>"},
         {"<ENVELOPE>", "<STATUS>", "<IMPORTRESULT>", "<DELETED>"}},
        {FakeImportAnswer::envelope,
         {"<ENVELOPE>", "<STATUS>1</STATUS>", "<IMPORTRESULT>", "<CREATED>2</CREATED>",
          "<ERRORS>1</ERRORS>", "<EXCEPTIONS>0</EXCEPTIONS>", "<DELETED>0</DELETED>"},
         {"<RESPONSE>"}},
    };
    for (const Case& c : cases) {
        // A fresh company for each form, as the first import would otherwise make Petty & Cash and
        // Loans exist already in the second.
        FakeCompany generated = generate_fake_company("A&B", 2);
        generated.import_answer = c.form;
        FakeCompanyModel model({generated});
        // The first ledger is new and its parent exists. The second carries no Action, is taken as
        // a create and is refused because its name is in use. The group gives its name as an
        // attribute and has an empty PARENT, which is accepted.
        const std::string answer = answer_text(model.answer(request_of(import_request(
            "All Masters", "A&amp;B",
            "<LEDGER Action=\"Create\"><NAME>Petty &amp; Cash</NAME><PARENT>Cash-in-Hand</PARENT>"
            "</LEDGER><LEDGER><NAME>Ledger 000001</NAME><PARENT>Cash-in-Hand</PARENT></LEDGER>"
            "<GROUP NAME=\"Loans\" RESERVEDNAME=\"\"><PARENT/></GROUP>"))));
        EXPECT_NE(
            answer.find("<LINEERROR>Ledger &apos;Ledger 000001&apos; already exists!</LINEERROR>"),
            std::string::npos)
            << answer;
        for (const std::string& text : c.present) {
            EXPECT_NE(answer.find(text), std::string::npos) << text << " in " << answer;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(answer.find(text), std::string::npos) << text << " in " << answer;
        }
        // Looks the company up in another case and with a plain ampersand: names are held
        // unescaped and matched with ASCII case aside.
        const auto company = model.company("a&b");
        ASSERT_TRUE(company.has_value());
        // Created masters are appended, so the newest is the last in its list. Its name must have
        // lost the XML escaping.
        EXPECT_EQ(company->ledgers.back().name, "Petty & Cash");
        EXPECT_EQ(company->groups.back().name, "Loans");
        // LASTMID must agree with the company's own counter after the import, so a client can rely
        // on it to find the newest master.
        EXPECT_NE(answer.find("<LASTMID>" + std::to_string(company->last_master_id) + "</LASTMID>"),
                  std::string::npos);
    }
    // The form can also be named in a fixture; a company that names none answers with the bare
    // RESPONSE.
    const auto envelope = load_fake_companies(
        R"({"companies": [{"name": "X", "import_answer": "envelope"}, {"name": "Y"}]})");
    ASSERT_TRUE(envelope.has_value()) << envelope.error();
    EXPECT_EQ(envelope->front().import_answer, FakeImportAnswer::envelope);
    EXPECT_EQ(envelope->back().import_answer, FakeImportAnswer::response);
}

// A voucher export as TallyPrime writes it: the counters block before the data (its VOUCHER
// a number), both optional flags, numbers padded, and the voucher's own AMOUNT: the party's
// entry amount, else the first entry's.
TEST(FakeCompanyModelTest, VoucherExportsInTallyPrimesForms) {
    auto companies = load_fake_companies_file(small_company_fixture_path());
    ASSERT_TRUE(companies.has_value()) << companies.error();
    // Must be set before the model is built, since the model holds its own copy of the companies.
    companies->front().vouchers[1].is_optional = true;
    FakeCompanyModel model(*companies);
    const std::string answer = answer_text(model.answer(request_of(
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>All Vouchers</ID></HEADER><BODY><DESC><STATICVARIABLES>"
        "<SVFROMDATE>20240401</SVFROMDATE><SVTODATE>20240430</SVTODATE>"
        "</STATICVARIABLES></DESC></BODY></ENVELOPE>")));
    const std::size_t counters = answer.find("<CMPINFO>");
    const std::size_t data = answer.find("<DATA>");
    ASSERT_NE(counters, std::string::npos) << answer;
    EXPECT_LT(counters, data);
    // The company has more vouchers than two, so this counter is not its total.
    EXPECT_NE(answer.find("<VOUCHER>2</VOUCHER>"), std::string::npos) << answer;
    // Each text is one unbroken run, which fixes the order of the elements as well as their
    // values. The space before each number is the padding and belongs to the match.
    const std::string expected[] = {
        // S-1 to Globex Corp: the party's debit.
        "<ISOPTIONAL>No</ISOPTIONAL><ISINVOICE>Yes</ISINVOICE>"
        "<VCHSTATUSISOPTIONAL>No</VCHSTATUSISOPTIONAL><ALTERID TYPE=\"Number\"> 31</ALTERID>"
        "<MASTERID TYPE=\"Number\"> 31</MASTERID><AMOUNT>-1180.00</AMOUNT>",
        // P-1, optional, without a party: its first entry's amount.
        "<ISOPTIONAL>Yes</ISOPTIONAL><ISINVOICE>No</ISINVOICE>"
        "<VCHSTATUSISOPTIONAL>Yes</VCHSTATUSISOPTIONAL><ALTERID TYPE=\"Number\"> 32</ALTERID>"
        "<MASTERID TYPE=\"Number\"> 32</MASTERID><AMOUNT>-25000.00</AMOUNT>",
    };
    for (const std::string& text : expected) {
        EXPECT_NE(answer.find(text), std::string::npos) << text << " in " << answer;
    }
}

// One valid voucher and three that each break a single rule go to the same model in turn, so the
// final count shows whether a refused voucher left anything behind.
TEST(FakeCompanyModelTest, VouchersMustNameKnownLedgersAndBalance) {
    FakeCompanyModel model({generate_fake_company("Big", 2)});
    auto voucher = [](std::string_view date, std::string_view second_ledger,
                      std::string_view second_amount) {
        std::string text = "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>";
        text.append(date).append("</DATE><VOUCHERTYPENAME>Journal</VOUCHERTYPENAME>");
        // The first entry is fixed and written as a foreign currency amount: 10 dollars at 80
        // rupees make 800. The figure after the equals sign is the one that counts towards the
        // total, so -800.00 balances with 800.00, while 799.00 leaves 1.00 over.
        text.append(
            "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Ledger 000001</LEDGERNAME>"
            "<AMOUNT>-$ 10.00 @ &#8377; 80.00/$ = -&#8377; 800.00</AMOUNT>"
            "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>");
        text.append(second_ledger).append("</LEDGERNAME><AMOUNT>").append(second_amount);
        return text.append("</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>");
    };
    struct Case {
        std::string records;
        std::string expected;
    };
    // Besides the valid voucher there is a total that is off, a ledger that does not exist, and a
    // date that is not in the eight-digit form.
    const std::vector<Case> cases = {
        {voucher("20240401", "Ledger 000002", "800.00"), "<CREATED>1</CREATED>"},
        {voucher("20240401", "Ledger 000002", "799.00"), "Voucher totals do not match!"},
        {voucher("20240401", "Ledger 999999", "800.00"),
         "Ledger &apos;Ledger 999999&apos; does not exist!"},
        {voucher("1-4-2024", "Ledger 000002", "800.00"), "No valid date found for the voucher!"},
    };
    for (const Case& c : cases) {
        const std::string answer =
            answer_text(model.answer(request_of(import_request("Vouchers", "", c.records))));
        EXPECT_NE(answer.find(c.expected), std::string::npos) << answer;
    }
    // The generator was given no voucher count and made none, so the one voucher here is the valid
    // case.
    ASSERT_EQ(model.company("Big")->vouchers.size(), 1U);
}

// Alters the same ledger under each import mode and compares its stored GST settings with those of
// the fixture. What the request does not carry, such as the parent, must come through unchanged.
TEST(FakeCompanyModelTest, AnAlterChangesOnlyWhatItCarries) {
    auto companies = load_fake_companies_file(small_company_fixture_path());
    ASSERT_TRUE(companies.has_value());
    // Written in the client's spelling, which differs from what is stored: the head SGST/UTGST is
    // kept as State Tax, and the rate 2.5 gets a leading space.
    const std::string entry =
        "<GSTDETAILS.LIST><APPLICABLEFROM>20240401</APPLICABLEFROM><TAXABILITY>Taxable</TAXABILITY>"
        "<STATEWISEDETAILS.LIST><STATENAME>&#4; Any</STATENAME><RATEDETAILS.LIST>"
        "<GSTRATEDUTYHEAD>SGST/UTGST</GSTRATEDUTYHEAD><GSTRATE>2.5</GSTRATE></RATEDETAILS.LIST>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>Cess</GSTRATEDUTYHEAD><GSTRATEVALUATIONTYPE>&#4; Not "
        "Applicable</GSTRATEVALUATIONTYPE></RATEDETAILS.LIST></STATEWISEDETAILS.LIST>"
        "</GSTDETAILS.LIST>";
    // The name is in capitals on purpose: the alter must find the ledger stored as Rent.
    const std::string alter_rent = "<LEDGER NAME=\"RENT\" ACTION=\"Alter\">" + entry + "</LEDGER>";
    // Builds a new model from the fixture for each call, so no run sees another's changes. It
    // returns the answer together with a copy of Rent as the import left it, or an empty master if
    // Rent is gone; the copy outlives the model, which ends with the call.
    auto rent_after = [&](MasterImportMode mode, std::string records) {
        FakeCompanyModel model(*companies, {.master_import = mode});
        const std::string answer = answer_text(
            model.answer(request_of(import_request("All Masters", "ACME Traders", records))));
        const auto company = model.company("ACME Traders");
        for (const FakeMaster& ledger : company->ledgers) {
            if (ledger.name == "Rent") {
                return std::pair(answer, ledger);
            }
        }
        return std::pair(answer, FakeMaster{});
    };

    const auto [altered, rent] = rent_after(MasterImportMode::honour, alter_rent);
    EXPECT_NE(altered.find("<ALTERED>1</ALTERED>"), std::string::npos) << altered;
    EXPECT_EQ(rent.parent, "Indirect Expenses");
    // The entry of the same date is replaced, the entry of 2017 and the HSN details stay.
    EXPECT_NE(rent.gst_xml.find("<GSTRATEDUTYHEAD>State Tax</GSTRATEDUTYHEAD><GSTRATE> 2.5</GSTRATE>"),
              std::string::npos)
        << rent.gst_xml;
    EXPECT_NE(rent.gst_xml.find("<GSTRATEVALUATIONTYPE>&#4; Not Applicable</GSTRATEVALUATIONTYPE>"),
              std::string::npos);
    EXPECT_NE(rent.gst_xml.find("<GSTRATE> 12</GSTRATE>"), std::string::npos);
    // The fixture's rate of 18 belonged to the entry that was replaced, and 12 to the older one.
    // Finding 12 but not 18 shows that only the entry with the same date gave way.
    EXPECT_EQ(rent.gst_xml.find("<GSTRATE> 18</GSTRATE>"), std::string::npos);
    EXPECT_NE(rent.gst_xml.find("<HSNCODE>997212</HSNCODE>"), std::string::npos);
    EXPECT_TRUE(rent.gst_xml.starts_with("<GSTAPPLICABLE>&#4; Applicable</GSTAPPLICABLE>"));

    // In this mode the answer reports a successful alter although the old rate of 18 stays. A
    // client can notice it only by reading the ledger back, not from the counters.
    const auto [kept_answer, kept] = rent_after(MasterImportMode::keep_gst_rate, alter_rent);
    EXPECT_NE(kept_answer.find("<ALTERED>1</ALTERED>"), std::string::npos);
    EXPECT_NE(kept.gst_xml.find("<GSTRATE> 18</GSTRATE>"), std::string::npos);
    EXPECT_EQ(kept.gst_xml.find("2.5"), std::string::npos);

    // The first record carries only a parent, so the GST rate must stay. The parent is given in
    // small letters and stored in the group's own spelling. The second names an unknown ledger,
    // and its refusal must not undo the first.
    const auto [moved_answer, moved] = rent_after(
        MasterImportMode::honour,
        "<LEDGER NAME=\"Rent\" ACTION=\"Alter\"><PARENT>sundry creditors</PARENT></LEDGER>"
        "<LEDGER NAME=\"Nobody\" ACTION=\"Alter\"><PARENT>Sundry Creditors</PARENT></LEDGER>");
    EXPECT_EQ(moved.parent, "Sundry Creditors");
    EXPECT_NE(moved.gst_xml.find("<GSTRATE> 18</GSTRATE>"), std::string::npos);
    EXPECT_NE(moved_answer.find("Ledger &apos;Nobody&apos; does not exist!"), std::string::npos);

    // Three ways of refusing an alter, each with its own mark in the answer. The rejecting line
    // error repeats the name as the request spelled it, RENT, not as it is stored.
    const std::pair<MasterImportMode, std::string> refusals[] = {
        {MasterImportMode::ignore, "<IGNORED>1</IGNORED>"},
        {MasterImportMode::reject, "<LINEERROR>Ledger &apos;RENT&apos; could not be imported!"},
        {MasterImportMode::exception, "<EXCEPTIONS>1</EXCEPTIONS>"},
    };
    // An import without records changes nothing, so this yields the fixture's GST settings to
    // compare with.
    const std::string original = rent_after(MasterImportMode::honour, "").second.gst_xml;
    for (const auto& [mode, expected] : refusals) {
        const auto [answer, untouched] = rent_after(mode, alter_rent);
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
        // Whatever the mode reports, ALTERED must stay at 0 and the settings must be the same to
        // the last character.
        EXPECT_NE(answer.find("<ALTERED>0</ALTERED>"), std::string::npos) << answer;
        EXPECT_EQ(untouched.gst_xml, original);
    }
}

}  // namespace
}  // namespace zorvane::fakes
