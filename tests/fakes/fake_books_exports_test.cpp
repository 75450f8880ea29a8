// The books exports ("BooksSync") answered from the books company, with requests written as
// the program's books reader writes them.
#include "tests/fakes/fake_books_exports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"

namespace zorvane::fakes {
namespace {

// The tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks the calls that name it. Empty strings leave the matching part out of the
// request, except for the type and fetch elements, which are always written.
struct BooksRequest {
    std::string company = "ACME Traders";
    std::string type;
    std::string fetch = "Name";
    std::string filter = {};
    std::string from = {};
    std::string to = {};
    bool include_deleted = false;
    std::string compute = {};
};

std::string envelope(const BooksRequest& request) {
    std::string text =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>BooksSync</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
        "<SVCURRENTCOMPANY>" + request.company + "</SVCURRENTCOMPANY>";
    // The start date decides for both bounds: an end date without a start is not sent.
    if (!request.from.empty()) {
        text += "<SVFROMDATE TYPE=\"Date\">" + request.from + "</SVFROMDATE><SVTODATE TYPE=\"Date\">" +
                request.to + "</SVTODATE>";
    }
    // The compute text goes in as raw markup inside the collection, so it must bring its own
    // COMPUTE, BY or AGGRCOMPUTE tags.
    text += "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"BooksSync\" ISMODIFY=\"No\"><TYPE>" +
            request.type + "</TYPE><FETCH>" + request.fetch + "</FETCH>" + request.compute;
    if (request.include_deleted) {
        text += "<INCLUDEDELETED>Yes</INCLUDEDELETED>";
    }
    if (!request.filter.empty()) {
        // The collection names the formula and the SYSTEM element beside it holds the text.
        // Escaping is needed because comparisons such as $AlterID <= 20 contain a character that
        // would otherwise open a tag.
        text += "<FILTER>BooksSyncFilter</FILTER></COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"BooksSyncFilter\">" +
                fake_xml_escape(request.filter) + "</SYSTEM>";
    } else {
        text += "</COLLECTION>";
    }
    return text + "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

// Puts the records in as raw XML and always addresses ACME Traders, so callers must escape any
// values themselves.
std::string import_request(std::string_view report, std::string_view records) {
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
           "<REPORTNAME>" + std::string(report) + "</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
           "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>" + std::string(records) +
           "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

class BooksExports : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loads the fixture again for every test, so the alter ids that one test's imports use up
        // do not shift the numbers another expects. If loading fails, the fatal assertion keeps
        // the test body from running with a null model.
        auto companies = load_fake_companies_file(books_company_fixture_path());
        ASSERT_TRUE(companies.has_value()) << companies.error();
        model = std::make_unique<FakeCompanyModel>(std::move(*companies));
    }

    // Sends the full request text through the model, so parsing, the choice of export and the
    // wrapping of the answer are exercised along with the records.
    std::string ask(const BooksRequest& request) { return answer_text(model->answer(request_of(envelope(request)))); }

    static std::size_t count(const std::string& text, std::string_view what) {
        std::size_t found = 0;
        // Moves on by one character after each hit, so overlapping matches would count too. The
        // patterns used here start with an opening tag and cannot overlap themselves.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++found;
        }
        return found;
    }

    std::unique_ptr<FakeCompanyModel> model;
};

// The names before the colon come back in upper case as the elements LOADEDFROM and LOADEDTO.
const std::string loaded_period =
    "<COMPUTE>LoadedFrom : $$SystemPeriodFrom</COMPUTE><COMPUTE>LoadedTo : $$SystemPeriodTo</COMPUTE>";

TEST_F(BooksExports, CompanyCountersAndLoadedPeriods) {
    const auto answer = ask({.type = "Company", .fetch = "Name, BooksFrom, EndingAt, AltMstId, AltVchId", .compute = loaded_period});
    // 12 groups and 13 ledgers, then 7 vouchers: alter ids 25 and 32.
    EXPECT_NE(answer.find("<COMPANY NAME=\"ACME Traders\" RESERVEDNAME=\"\">"), std::string::npos) << answer;
    // Numbers are expected with a leading space, as in " 25". A last voucher on 20240620 lies in
    // the year that ends on 20250331, which is the default end of the loaded period.
    for (const char* expected : {"<BOOKSFROM TYPE=\"Date\">20240401</BOOKSFROM>", "<ENDINGAT TYPE=\"Date\">20240620</ENDINGAT>",
                                 "<ALTMSTID TYPE=\"Number\"> 25</ALTMSTID>", "<ALTVCHID TYPE=\"Number\"> 32</ALTVCHID>",
                                 "<LOADEDFROM TYPE=\"Date\">20240401</LOADEDFROM>", "<LOADEDTO TYPE=\"Date\">20250331</LOADEDTO>",
                                 "<BOOKSFROM TYPE=\"Date\">20230401</BOOKSFROM>", "<LOADEDFROM TYPE=\"Date\">20240401</LOADEDFROM><LOADEDTO TYPE=\"Date\">20250331</LOADEDTO>"}) {
        EXPECT_NE(answer.find(expected), std::string::npos) << expected;
    }
    // The request names one company, yet both loaded ones must be listed.
    EXPECT_EQ(count(answer, "<COMPANY NAME="), 2U);
}

TEST_F(BooksExports, GroupsCarryTheirReservedNamesAndFlags) {
    const auto answer = ask({.type = "Group", .fetch = "Name, Parent, ReservedName, IsRevenue, IsDeemedPositive"});
    // The reserved name is expected twice, as an attribute and as a child element. The single
    // string also pins the order of the children and the line break after the opening tag, so
    // reordering group_row breaks this check.
    EXPECT_NE(answer.find("<GROUP NAME=\"Sundry Debtors\" RESERVEDNAME=\"Sundry Debtors\">\r\n<PARENT TYPE=\"String\">Current Assets</PARENT>"
                          "<RESERVEDNAME TYPE=\"String\">Sundry Debtors</RESERVEDNAME><ISREVENUE TYPE=\"Logical\">No</ISREVENUE>"
                          "<ISDEEMEDPOSITIVE TYPE=\"Logical\">Yes</ISDEEMEDPOSITIVE>"),
              std::string::npos)
        << answer;
    // A group without a reserved name still carries the attribute, left empty.
    EXPECT_NE(answer.find("<GROUP NAME=\"North Debtors\" RESERVEDNAME=\"\">"), std::string::npos);
    EXPECT_EQ(count(answer, "<GROUP NAME="), 12U);
}

TEST_F(BooksExports, LedgersInAlterIdWindowsWithPartyBillsAndCustomFields) {
    // The 12 groups use alter ids 1 to 12 and the 13 ledgers 13 to 25. So the first window holds
    // 13 to 20, which is 8 ledgers, the next holds 21 to 25, and nothing lies above 25. The last
    // row shows that names compare without regard to case.
    const struct {
        const char* filter;
        std::size_t ledgers;
    } windows[] = {
        {"$AlterID > 0 AND $AlterID <= 20", 8},
        {"$AlterID > 20", 5},
        {"$AlterID > 25", 0},
        {"$AlterID >= 25", 1},
        {"$AlterID < 14", 1},
        {"$Name = \"globex corp\"", 1},
    };
    for (const auto& [filter, ledgers] : windows) {
        EXPECT_EQ(count(ask({.type = "Ledger", .fetch = "Name, GUID", .filter = filter}), "<LEDGER NAME="), ledgers) << filter;
    }
    const auto globex = ask({.type = "Ledger", .fetch = "Name, GUID", .filter = "$Name = \"Globex Corp\""});
    // The due date 20240414 must give the day number 45395, counted from 31 December 1899. The
    // control character in the address is expected as a character reference, unlike the one in a
    // voucher's narration, which is expected raw.
    for (const char* expected : {
             "<GUID TYPE=\"String\">3c9e1b2a-1111-4a2b-9c3d-000000000101</GUID>",
             "<OPENINGBALANCE>-1500.00</OPENINGBALANCE>", "<PARTYGSTIN>29AAACG1234A1Z5</PARTYGSTIN>",
             "<ISBILLWISEON>Yes</ISBILLWISEON>", "<LEDGERSTATENAME>Karnataka</LEDGERSTATENAME>",
             "<ADDRESS.LIST TYPE=\"String\"><ADDRESS>12 MG Road</ADDRESS><ADDRESS>Bengaluru&#4;</ADDRESS></ADDRESS.LIST>",
             "<BILLALLOCATIONS.LIST><NAME TYPE=\"String\">INV-OB-1</NAME><BILLDATE TYPE=\"Date\">20240315</BILLDATE>"
             "<OPENINGBALANCE TYPE=\"Amount\">-1000.00</OPENINGBALANCE><BILLCREDITPERIOD JD=\"45395\" P=\"20240414\">",
             "<UDF:SALESMAN.LIST DESC=\"`Salesman`\" ISLIST=\"YES\" TYPE=\"String\" INDEX=\"30\">",
             "<UDF:_UDF_805306373.LIST DESC=\"`Contacts`\" INDEX=\"31\"><UDF:CONTACTNAME.LIST"}) {
        EXPECT_NE(globex.find(expected), std::string::npos) << expected << "\n" << globex;
    }
    // A ledger without a fixture GUID gets the same made-up one every time.
    const BooksRequest rent{.type = "Ledger", .fetch = "Name, GUID", .filter = "$Name = \"Rent\""};
    // The whole answers are compared, so a GUID that depended on anything but the fixture would
    // fail here. The prefix checked next is the one fake_ledger_guid gives to the GUIDs it makes.
    const auto first = ask(rent);
    EXPECT_NE(first.find("<GUID TYPE=\"String\">fa4e0000-"), std::string::npos) << first;
    EXPECT_EQ(first, ask(rent));
}

TEST_F(BooksExports, VouchersOfAPeriodWholeOrAsIdentities) {
    // None of the fetched names contains LEDGERENTRIES., so the vouchers come in the short form,
    // where GUID follows directly after the VOUCHER tag.
    const auto identities = ask({.type = "Voucher", .fetch = "GUID, AlterID, Date", .from = "1-Apr-2024", .to = "30-Apr-2024"});
    EXPECT_EQ(count(identities, "<VOUCHER><GUID"), 3U) << identities;
    EXPECT_NE(identities.find("<ISDELETED TYPE=\"Logical\">No</ISDELETED>"), std::string::npos);

    // The ledger entry fields in the fetch list switch to whole vouchers. Filter and period apply
    // together: a voucher must have an alter id of at least 27 and a date from April to June.
    const auto whole = ask({.type = "Voucher",
                            .fetch = "Date, GUID, AllLedgerEntries.LedgerName, LedgerEntries.LedgerName",
                            .filter = "$AlterID >= 27",
                            .from = "1-Apr-2024",
                            .to = "30-Jun-2024"});
    // P-1 (alter id 27) is kept in the invoice view; the stock journal has only inventory allocations.
    EXPECT_NE(whole.find("<LEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME>"), std::string::npos) << whole;
    // A foreign currency amount is expected as the full expression, not just the rupee result:
    // 100.00 at 82.50 makes 8250.00.
    EXPECT_NE(whole.find("<AMOUNT>-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00</AMOUNT>"), std::string::npos);
    // TallyPrime writes a control character in a narration raw.
    EXPECT_NE(whole.find("<NARRATION>April rent\x04 paid</NARRATION>"), std::string::npos);
    EXPECT_NE(whole.find("<BILLALLOCATIONS.LIST><BILLTYPE>On Account</BILLTYPE>"), std::string::npos);
    EXPECT_NE(whole.find("<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Purchases</LEDGERNAME>"), std::string::npos);
    // S-1 has alter id 26, so the filter drops it.
    EXPECT_EQ(whole.find("<VOUCHERNUMBER>S-1</VOUCHERNUMBER>"), std::string::npos);
}

TEST_F(BooksExports, ChangesTakeTheNextAlterIdAndDeletesLeaveTombstones) {
    // Finds the voucher by its alter id and cuts the GUID out of the answer; 20 is the length of
    // the opening GUID tag. The GUID is needed to address the deletion that follows.
    const auto first = ask({.type = "Voucher", .fetch = "GUID, AlterID, Date", .filter = "$AlterID = 26", .from = "1-Apr-2024", .to = "5-Apr-2024"});
    const auto guid_at = first.find("<GUID TYPE=\"String\">") + 20;
    const auto guid = first.substr(guid_at, first.find('<', guid_at) - guid_at);
    ASSERT_FALSE(guid.empty()) << first;

    const auto deleted = answer_text(model->answer(request_of(import_request(
        "Vouchers", "<VOUCHER TAGNAME=\"GUID\" TAGVALUE=\"" + guid + "\" ACTION=\"Delete\"></VOUCHER>"))));
    EXPECT_NE(deleted.find("<DELETED>1</DELETED>"), std::string::npos) << deleted;
    const auto created = answer_text(model->answer(request_of(import_request(
        "All Masters", "<LEDGER NAME=\"Travel\" ACTION=\"Create\"><PARENT>Indirect Expenses</PARENT></LEDGER>"))));
    EXPECT_NE(created.find("<CREATED>1</CREATED>"), std::string::npos) << created;

    // Masters and vouchers draw on one counter. The fixture ends at 32, the deletion takes 33 and
    // the new ledger 34, so the master counter jumps from 25 to 34. Swapping the two imports would
    // swap these numbers.
    const auto counters = ask({.type = "Company", .fetch = "AltMstId, AltVchId"});
    EXPECT_NE(counters.find("<ALTMSTID TYPE=\"Number\"> 34</ALTMSTID><ALTVCHID TYPE=\"Number\"> 33</ALTVCHID>"), std::string::npos) << counters;

    // Above 32 there is only the deletion among the vouchers. Its tombstone keeps the voucher's
    // GUID and date but carries the new alter id 33 instead of 26.
    const BooksRequest changed{.type = "Voucher", .fetch = "GUID, AlterID, Date, IsDeleted", .filter = "$AlterID > 32",
                               .from = "1-Apr-2024", .to = "30-Jun-2024", .include_deleted = true};
    const auto tombstones = ask(changed);
    EXPECT_NE(tombstones.find("<GUID TYPE=\"String\">" + guid + "</GUID><ALTERID TYPE=\"Number\"> 33</ALTERID><DATE TYPE=\"Date\">20240405</DATE>"
                              "<ISDELETED TYPE=\"Logical\">Yes</ISDELETED>"),
              std::string::npos)
        << tombstones;
    // The same question without the flag finds nothing, as the deleted voucher is no longer among
    // the live ones.
    BooksRequest without_deleted = changed;
    without_deleted.include_deleted = false;
    EXPECT_EQ(count(ask(without_deleted), "<VOUCHER><GUID"), 0U);
    EXPECT_EQ(count(ask({.type = "Ledger", .fetch = "Name", .filter = "$AlterID > 25"}), "<LEDGER NAME=\"Travel\""), 1U);
}

// A month's summary: the AlterIDs of its vouchers summed per voucher type, and the vouchers
// counted (a 1 summed for each), up to an AlterID, deleted vouchers left out. April to June
// hold S-1 (26), P-1 (27), PY-1 (28), PY-2 (29), R-1 (30), S-2 (31) and SJ-1 (32).
TEST_F(BooksExports, AlterIdSumsByVoucherType) {
    // Each sum names its output element, the function and the formula. Summing the constant 1
    // gives the number of vouchers in a group.
    const std::string sums = "<BY>VchType : $VoucherTypeName</BY><AGGRCOMPUTE>AlterIds : Sum : $AlterID</AGGRCOMPUTE>"
                             "<AGGRCOMPUTE>Vouchers : Sum : 1</AGGRCOMPUTE>";
    const BooksRequest quarter{.type = "Voucher", .fetch = "VoucherTypeName", .from = "1-Apr-2024", .to = "30-Jun-2024", .compute = sums};
    // Narrows both the end date and the alter id. April holds three vouchers, and the limit of 27
    // leaves S-1 and P-1.
    BooksRequest april_up_to_27 = quarter;
    april_up_to_27.to = "30-Apr-2024";
    april_up_to_27.filter = "$AlterID <= 27";
    struct Case {
        const char* name;
        BooksRequest request;
        std::vector<std::string> rows;
    };
    // Sales is 26 + 31 = 57 and Payment is 28 + 29 = 57, so these two rows differ only in the type
    // name. Sums and counts are both expected with two decimals.
    const std::vector<Case> cases = {
        {"the quarter", quarter,
         {"<VCHTYPE>Sales</VCHTYPE><ALTERIDS>57.00</ALTERIDS><VOUCHERS>2.00</VOUCHERS>",
          "<VCHTYPE>Purchase</VCHTYPE><ALTERIDS>27.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS>",
          "<VCHTYPE>Payment</VCHTYPE><ALTERIDS>57.00</ALTERIDS><VOUCHERS>2.00</VOUCHERS>",
          "<VCHTYPE>Receipt</VCHTYPE><ALTERIDS>30.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS>",
          "<VCHTYPE>Stock Journal</VCHTYPE><ALTERIDS>32.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS>"}},
        {"April up to 27", april_up_to_27,
         {"<VCHTYPE>Sales</VCHTYPE><ALTERIDS>26.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS>",
          "<VCHTYPE>Purchase</VCHTYPE><ALTERIDS>27.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS>"}},
    };
    for (const Case& c : cases) {
        const auto answer = ask(c.request);
        // The number of groups is checked as well as their content, because the search below would
        // not notice an extra row. The order of the rows is left open.
        EXPECT_EQ(count(answer, "<VOUCHER><VCHTYPE>"), c.rows.size()) << c.name << answer;
        for (const std::string& row : c.rows) {
            EXPECT_NE(answer.find("<VOUCHER>" + row + "</VOUCHER>"), std::string::npos) << c.name << ": " << row << answer;
        }
    }

    const auto s1 = ask({.type = "Voucher", .fetch = "GUID, AlterID, Date", .filter = "$AlterID = 26", .from = "1-Apr-2024", .to = "5-Apr-2024"});
    const auto guid_at = s1.find("<GUID TYPE=\"String\">") + 20;
    const auto deleted = answer_text(model->answer(request_of(import_request(
        "Vouchers", "<VOUCHER TAGNAME=\"GUID\" TAGVALUE=\"" + s1.substr(guid_at, s1.find('<', guid_at) - guid_at) +
                        "\" ACTION=\"Delete\"></VOUCHER>"))));
    ASSERT_NE(deleted.find("<DELETED>1</DELETED>"), std::string::npos) << deleted;
    BooksRequest with_deleted = quarter;
    // Deleted vouchers are asked for on purpose, yet must not enter the sums: with S-1 gone, Sales
    // falls from 57 to 31 and its count from 2 to 1.
    with_deleted.include_deleted = true;
    EXPECT_NE(ask(with_deleted).find("<VOUCHER><VCHTYPE>Sales</VCHTYPE><ALTERIDS>31.00</ALTERIDS><VOUCHERS>1.00</VOUCHERS></VOUCHER>"),
              std::string::npos);
}

TEST_F(BooksExports, VoucherTypesAndWhatCannotBeAnswered) {
    const auto types = ask({.type = "VoucherType", .fetch = "Name, Parent"});
    EXPECT_NE(types.find("<VOUCHERTYPE NAME=\"Sales\" RESERVEDNAME=\"Sales\">"), std::string::npos) << types;
    // A voucher type without a reserved name shows its kind only through its parent, here Sales.
    EXPECT_NE(types.find("<VOUCHERTYPE NAME=\"Export Invoice\" RESERVEDNAME=\"\">\r\n<PARENT TYPE=\"String\">Sales</PARENT>"), std::string::npos);
    // Both failures must reach the client as a LINEERROR: first a TYPE that books_sync_records has
    // no builder for, then a filter whose formula cannot be read.
    EXPECT_NE(ask({.type = "StockItem"}).find("<LINEERROR>"), std::string::npos);
    EXPECT_NE(ask({.type = "Ledger", .filter = "$ClosingBalance > zero"}).find("<LINEERROR>"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::fakes
