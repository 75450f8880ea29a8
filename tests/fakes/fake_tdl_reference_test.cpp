// The request forms the assistant's TDL reference documents teach, answered from the TDL
// reference fixture: eight-digit dates, CHILDOF and BELONGSTO, master listings, walks into
// ledger entries, the voucher flags, the company's periods and COMPUTE lines, AGGRCOMPUTE with
// BY, the loaded period, and TallyPrime's refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"

namespace zorvane::fakes {
namespace {

// What a test varies in a collection export. The cases fill it by position, so the order of the
// fields matters, and {} in a case leaves that field empty.
struct Collection {
    std::string type;
    std::string fetch;
    // Further lines inside the COLLECTION (CHILDOF, FILTER, COMPUTE, WALK, BY, ...).
    std::string lines = {};
    // SYSTEM formula definitions after the collection.
    std::string formulas = {};
    // An empty from leaves out both date variables, even if to is set; a request that bounds the
    // period fills both.
    std::string from = {};
    std::string to = {};
    std::string company = "Larkspur Textiles";
};

// Builds the export envelope around the collection: lines go inside COLLECTION after FETCH, and
// formulas follow it inside the same TDLMESSAGE. Nothing is escaped here, so a formula must
// already be valid XML, with &gt; written for a greater-than sign.
std::string collection_request(const Collection& request) {
    std::string text =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE>"
        "<ID>Rows</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
        "<SVCURRENTCOMPANY>" + request.company + "</SVCURRENTCOMPANY>";
    if (!request.from.empty()) {
        text += "<SVFROMDATE>" + request.from + "</SVFROMDATE><SVTODATE>" + request.to + "</SVTODATE>";
    }
    return text + "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"Rows\" ISMODIFY=\"No\"><TYPE>" +
           request.type + "</TYPE><FETCH>" + request.fetch + "</FETCH>" + request.lines + "</COLLECTION>" +
           request.formulas + "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

// Wraps one VOUCHER element in an import envelope that is always addressed to Larkspur Textiles.
// The element is inserted as given, so its attributes decide the action and which voucher is
// meant.
std::string import_request(std::string_view voucher) {
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Import</TALLYREQUEST><TYPE>Data</TYPE><ID>Vouchers</ID>"
           "</HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>Larkspur Textiles</SVCURRENTCOMPANY>"
           "</STATICVARIABLES></DESC><DATA><TALLYMESSAGE>" + std::string(voucher) +
           "</TALLYMESSAGE></DATA></BODY></ENVELOPE>";
}

class TdlReferenceForms : public ::testing::Test {
  protected:
    // The model is loaded afresh from the fixture for each test, so a voucher deleted by one case
    // is still there for the next.
    void SetUp() override {
        auto companies = load_fake_companies_file(tdl_reference_company_fixture_path());
        ASSERT_TRUE(companies.has_value()) << companies.error();
        model = std::make_unique<FakeCompanyModel>(std::move(*companies));
    }

    // Goes straight to the model with no FakeTally between, so these tests cover the answers and
    // not the transport.
    std::string ask(const std::string& request) { return answer_text(model->answer(request_of(request))); }

    // Collects, in document order, the text after each opening tag up to the next angle bracket.
    // The tag is matched literally, attributes included: PARENT TYPE="String" finds only tags
    // written exactly so, and plain VOUCHERNUMBER only those without attributes. Entities such as
    // &apos; are left as they stand.
    static std::vector<std::string> names(const std::string& answer, std::string_view tag) {
        std::vector<std::string> found;
        const std::string open = "<" + std::string(tag) + ">";
        for (auto at = answer.find(open); at != std::string::npos; at = answer.find(open, at + 1)) {
            const auto start = at + open.size();
            found.push_back(answer.substr(start, answer.find('<', start) - start));
        }
        return found;
    }

    std::unique_ptr<FakeCompanyModel> model;
};

// Bounds wide enough to take in all four payments of the fixture's main company, for cases that
// test something other than the period.
const std::string whole_history_from = "20000401";
const std::string whole_history_to = "20261231";

// One listing and the values it must give. The name becomes part of the test's name, so it must be
// unique in its suite and hold only letters, digits and underscores.
struct ListingCase {
    std::string name;
    Collection request;
    // The tag whose texts are compared, and the texts in order.
    std::string tag;
    std::vector<std::string> expected;
};

class Listings : public TdlReferenceForms, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(Listings, AnswerTheRowsTheDocumentsPromise) {
    const std::string answer = ask(collection_request(GetParam().request));
    // The status and the absence of an error are checked first, so that a refusal shows up as such
    // and not merely as a missing row.
    EXPECT_NE(answer.find("<STATUS>1</STATUS>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("LINEERROR"), std::string::npos) << answer;
    // The whole list is compared, so an extra row, a missing one or a changed order fails.
    EXPECT_EQ(names(answer, GetParam().tag), GetParam().expected) << answer;
}

// The formula is referred to by its NAME from a FILTER line in the collection, so the two must
// agree.
const std::string type_formula =
    "<SYSTEM TYPE=\"Formulae\" NAME=\"IsPayment\">$VoucherTypeName = \"Payment\"</SYSTEM>";
// A ledger statement made from vouchers. TouchesRent keeps a voucher when at least one of its
// ledger entries satisfies IsRentLine, which is tested on the entry and not on the voucher. The
// first formula names the second, which is defined after it.
const std::string statement_formulas =
    "<SYSTEM TYPE=\"Formulae\" NAME=\"TouchesRent\">$$FilterCount:LedgerEntries:IsRentLine &gt; 0</SYSTEM>"
    "<SYSTEM TYPE=\"Formulae\" NAME=\"IsRentLine\">$LedgerName = \"Office Rent\"</SYSTEM>";

// Some cases pin behaviour that is easy to misread. CHILDOF Payment on vouchers narrows nothing:
// April still answers S-1, S-2, R-1 and P-1, none of them a payment, so a type has to be chosen by
// FILTER. The end date is inclusive, as C-1 of 15 May is listed for a period ending that day. The
// flags case expects one value for each of June's two payments, the second being post-dated. The
// last case changes only the company, and gets that company's vouchers.
INSTANTIATE_TEST_SUITE_P(
    TdlReference, Listings,
    ::testing::Values(
        ListingCase{"LedgersWithBalances", {"Ledger", "Name, Parent, ClosingBalance", "<FILTER>IsBank</FILTER>",
                     "<SYSTEM TYPE=\"Formulae\" NAME=\"IsBank\">$Parent = \"Bank Accounts\" OR $Parent = \"Bank OD A/c\"</SYSTEM>"},
                    "CLOSINGBALANCE TYPE=\"String\"", {"-90630.00", "-15000.00", "35000.00"}},
        ListingCase{"ChildOfAGroupName", {"Ledger", "Name, Parent", "<CHILDOF>Bank Accounts</CHILDOF>"},
                    "PARENT TYPE=\"String\"", {"Bank Accounts", "Bank Accounts"}},
        ListingCase{"VouchersOfOneTypeByFilter",
                    {"Voucher", "Date, VoucherTypeName, VoucherNumber, Amount", "<FILTER>IsPayment</FILTER>", type_formula,
                     whole_history_from, whole_history_to},
                    "VOUCHERNUMBER", {"PY-1", "PY-2", "PY-3", "PY-4"}},
        ListingCase{"ChildOfOnVouchersFiltersNothing",
                    {"Voucher", "VoucherNumber", "<CHILDOF>Payment</CHILDOF>", {}, "20250401", "20250430"},
                    "VOUCHERNUMBER", {"S-1", "S-2", "R-1", "P-1"}},
        ListingCase{"EightDigitDatesBoundThePeriod",
                    {"Voucher", "VoucherNumber", {}, {}, "20250501", "20250515"},
                    "VOUCHERNUMBER", {"PY-1", "PY-2", "C-1"}},
        ListingCase{"TheLoadedPeriodHoldsWhateverSvFromDateSays",
                    {"Voucher", "VoucherNumber", "<FILTER>IsPayment</FILTER>", type_formula, "20000401", "20250531"},
                    "VOUCHERNUMBER", {"PY-1", "PY-2"}},
        ListingCase{"LedgerStatementByFilterCount",
                    {"Voucher", "Date, VoucherTypeName, VoucherNumber, Amount, IsOptional, IsPostDated, IsCancelled",
                     "<FILTER>TouchesRent</FILTER>", statement_formulas, whole_history_from, whole_history_to},
                    "VOUCHERNUMBER", {"PY-1", "J-1", "PY-3"}},
        ListingCase{"TheFlagsOfTheStatement",
                    {"Voucher", "VoucherNumber, IsOptional, IsPostDated, IsCancelled", "<FILTER>IsPayment</FILTER>", type_formula,
                     "20250601", "20250630"},
                    "ISPOSTDATED", {"No", "Yes"}},
        ListingCase{"CancelledFlag",
                    {"Voucher", "IsCancelled", {}, {}, "20250612", "20250612"}, "ISCANCELLED", {"Yes"}},
        ListingCase{"AnotherCompanyPinned",
                    {"Voucher", "VoucherNumber", {}, {}, whole_history_from, whole_history_to, "Marigold Foods"},
                    "VOUCHERNUMBER", {"MS-1", "MR-1"}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return info.param.name; });

// Master listings: the names a listing answers, in the fixture's order.
struct MasterCase {
    std::string name;
    Collection request;
    std::vector<std::string> expected;
};

class MasterListings : public TdlReferenceForms, public ::testing::WithParamInterface<MasterCase> {};

TEST_P(MasterListings, AnswerTheNamedMasters) {
    const std::string answer = ask(collection_request(GetParam().request));
    EXPECT_EQ(answer.find("LINEERROR"), std::string::npos) << answer;
    std::vector<std::string> found;
    // The leading space keeps longer attribute names that end in NAME from matching. Any attribute
    // called exactly NAME counts, whichever element carries it.
    for (auto at = answer.find(" NAME=\""); at != std::string::npos; at = answer.find(" NAME=\"", at + 1)) {
        // Seven is the length of the searched text, from the space to the opening quote.
        const auto start = at + 7;
        found.push_back(answer.substr(start, answer.find('"', start) - start));
    }
    EXPECT_EQ(found, GetParam().expected) << answer;
}

// The CHILDOF cases build on one another. Sundry Debtors alone gives only the ledger directly
// under it, Tern Wholesale; BELONGSTO Yes adds Quillon Retail from a nested group; and the alias
// $$GroupSundryDebtors must give the same two as the plain name. $$GroupBankOD likewise stands for
// Bank OD A/c, whose one ledger is also the third that the IsBank formula finds. Cases without a
// FILTER or CHILDOF list every master of their type.
INSTANTIATE_TEST_SUITE_P(
    TdlReference, MasterListings,
    ::testing::Values(
        MasterCase{"BankLedgersByFormula", {"Ledger", "Name, Parent, OpeningBalance, ClosingBalance", "<FILTER>IsBank</FILTER>",
                    "<SYSTEM TYPE=\"Formulae\" NAME=\"IsBank\">$Parent = \"Bank Accounts\" OR $Parent = \"Bank OD A/c\"</SYSTEM>"},
                   {"Canara Current A/c", "Kaveri Savings A/c", "Vellore Cash Credit"}},
        MasterCase{"ChildOfAGroup", {"Ledger", "Name", "<CHILDOF>Sundry Debtors</CHILDOF>"}, {"Tern Wholesale"}},
        MasterCase{"ChildOfWithNestedGroups", {"Ledger", "Name", "<CHILDOF>Sundry Debtors</CHILDOF><BELONGSTO>Yes</BELONGSTO>"},
                   {"Tern Wholesale", "Quillon Retail"}},
        MasterCase{"ChildOfABuiltInAlias", {"Ledger", "Name", "<CHILDOF>$$GroupSundryDebtors</CHILDOF><BELONGSTO>Yes</BELONGSTO>"},
                   {"Tern Wholesale", "Quillon Retail"}},
        MasterCase{"BankOdAlias", {"Ledger", "Name", "<CHILDOF>$$GroupBankOD</CHILDOF>"}, {"Vellore Cash Credit"}},
        MasterCase{"Groups", {"Group", "Name, Parent", "<FILTER>UnderDebtors</FILTER>",
                   "<SYSTEM TYPE=\"Formulae\" NAME=\"UnderDebtors\">$Parent = \"Sundry Debtors\"</SYSTEM>"},
                   {"Retail Customers"}},
        MasterCase{"StockItems", {"StockItem", "Name, Parent"}, {"Cotton Bale 40s", "Dyed Yarn Navy", "Grey Fabric 60in"}},
        MasterCase{"CostCentres", {"CostCentre", "Name, Category"}, {"Weaving Shed", "Dye House"}},
        MasterCase{"VoucherTypes", {"VoucherType", "Name, Parent"}, {"Sales", "Purchase", "Receipt", "Payment", "Contra", "Journal"}}),
    [](const ::testing::TestParamInfo<MasterCase>& info) { return info.param.name; });

TEST_F(TdlReferenceForms, AWalkIntoLedgerEntriesCarriesTheDottedFields) {
    // Both spellings of the entry collection must give the same answer, whether used in WALK or as
    // the prefix of a fetched field.
    for (const std::string walk : {"AllLedgerEntries", "LedgerEntries"}) {
        // The period is the single day 15 May, which holds only the contra voucher C-1.
        const std::string answer = ask(collection_request(
            {"Voucher", "Date, VoucherNumber, " + walk + ".LedgerName, " + walk + ".Amount", "<WALK>" + walk + "</WALK>", {},
             "20250515", "20250515"}));
        EXPECT_EQ(names(answer, "VOUCHERNUMBER"), std::vector<std::string>{"C-1"}) << walk;
        EXPECT_EQ(names(answer, "LEDGERNAME"), (std::vector<std::string>{"Cash", "Vellore Cash Credit"})) << walk;
        // There are three amounts for two ledger names, so the list holds one more than the walked
        // entries supply. The entries' own amounts, -5000.00 for Cash and 5000.00 for Vellore Cash
        // Credit, cancel out as they must in a balanced voucher.
        EXPECT_EQ(names(answer, "AMOUNT"), (std::vector<std::string>{"-5000.00", "-5000.00", "5000.00"})) << walk;
    }
}

TEST_F(TdlReferenceForms, TheCompanyAnswersItsPeriodsAndComputedValues) {
    // The request still names Larkspur Textiles as the current company, yet a collection of type
    // Company answers with a row for each of the fixture's two companies. Hence each list below
    // holds two values, in the same company order.
    const std::string answer = ask(collection_request(
        {"Company", "Name, BooksFrom, StartingFrom, EndingAt",
         "<COMPUTE>LoadedFrom : $$SystemPeriodFrom</COMPUTE><COMPUTE>LoadedTo : $$SystemPeriodTo</COMPUTE>"
         "<COMPUTE>LedgerCount : $$NumItems:Ledger</COMPUTE><COMPUTE>Books : $BooksFrom</COMPUTE>"}));
    EXPECT_EQ(names(answer, "BOOKSFROM TYPE=\"String\""), (std::vector<std::string>{"20240401", "20250401"})) << answer;
    EXPECT_EQ(names(answer, "STARTINGFROM TYPE=\"String\""), (std::vector<std::string>{"20240401", "20250401"}));
    EXPECT_EQ(names(answer, "ENDINGAT TYPE=\"String\""), (std::vector<std::string>{"20250630", "20250509"}));
    // The loaded period is the year from April 2025 for both companies, although the first one's
    // books begin a year earlier. It is therefore a value of its own, taken from neither BooksFrom
    // nor EndingAt.
    EXPECT_EQ(names(answer, "LOADEDFROM TYPE=\"String\""), (std::vector<std::string>{"20250401", "20250401"}));
    EXPECT_EQ(names(answer, "LOADEDTO TYPE=\"String\""), (std::vector<std::string>{"20260331", "20260331"}));
    // Numbers come back with TallyPrime's leading space.
    EXPECT_EQ(names(answer, "LEDGERCOUNT TYPE=\"String\""), (std::vector<std::string>{" 12", " 3"}));
    // A COMPUTE can also just copy a field under a new name, so these values equal those of
    // BOOKSFROM.
    EXPECT_EQ(names(answer, "BOOKS TYPE=\"String\""), (std::vector<std::string>{"20240401", "20250401"}));
}

TEST_F(TdlReferenceForms, AComputeTheDoubleCannotEvaluateIsRefused) {
    // Name alone could be answered, but one formula that cannot be evaluated turns the whole
    // request into a refusal with status 0. The message quotes the formula as it was sent, with
    // its quotation marks escaped as XML entities.
    const std::string answer =
        ask(collection_request({"Company", "Name", "<COMPUTE>Odd : $$NoSuchFunction:1</COMPUTE>"}));
    EXPECT_NE(answer.find("<STATUS>0</STATUS>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("cannot evaluate the formula &apos;$$NoSuchFunction:1&apos;"), std::string::npos) << answer;
}

TEST_F(TdlReferenceForms, AggrComputeSumsByType) {
    // BY groups the vouchers of April and May by type, and AGGRCOMPUTE adds up Amount within each
    // group, giving one row for each type instead of one for each voucher.
    const std::string answer = ask(collection_request(
        {"Voucher", "VoucherTypeName", "<BY>VchType : $VoucherTypeName</BY><AGGRCOMPUTE>Total : Sum : $Amount</AGGRCOMPUTE>", {},
         "20250401", "20250531"}));
    EXPECT_EQ(names(answer, "VCHTYPE"), (std::vector<std::string>{"Sales", "Receipt", "Purchase", "Payment", "Contra", "Journal"}))
        << answer;
    // Totals pair with the types above by position: Sales is -41300.00 and Payment -11300.00. The
    // groups are not sorted by name, so a change in their order breaks both lists.
    EXPECT_EQ(names(answer, "TOTAL"), (std::vector<std::string>{"-41300.00", "17700.00", "12000.00", "-11300.00", "-5000.00", "-9000.00"}));
}

// Holds a complete request instead of a Collection, since these cases need other envelopes:
// functions, reports in two forms, and imports.
struct RefusalCase {
    std::string name;
    std::string request;
    // Texts the answer holds.
    std::vector<std::string> holds;
    // Texts it must not hold.
    std::vector<std::string> lacks;
};

class Refusals : public TdlReferenceForms, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, AnswerAsTallyPrimeDoes) {
    const std::string answer = ask(GetParam().request);
    // Only fragments are compared, so the rest of the answer may change freely. The lacks list
    // matters as much as holds: it shows, for example, that a refused delete does not also report
    // a deletion.
    for (const std::string& text : GetParam().holds) {
        EXPECT_NE(answer.find(text), std::string::npos) << text << " in " << answer;
    }
    for (const std::string& text : GetParam().lacks) {
        EXPECT_EQ(answer.find(text), std::string::npos) << text << " in " << answer;
    }
}

// The function case expects neither a DATA element nor the text XML, which is what the function
// would evaluate to. The four delete cases all aim at payment PY-1 of 1 May by date, number and
// type. Adding a REMOTEID, a VCHKEY or a MASTERID makes the voucher count as nonexistent, while
// the last case, without them, deletes it. That case is the control: it proves the triad is right,
// so the refusals above must come from the added identifier.
INSTANTIATE_TEST_SUITE_P(
    TdlReference, Refusals,
    ::testing::Values(
        RefusalCase{"AFunctionExportAnswersOnlyTheCounters",
                    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Function</TYPE>"
                    "<ID>$$SysName:XML</ID></HEADER><BODY><DESC></DESC></BODY></ENVELOPE>",
                    {"<CMPINFO>", "</ENVELOPE>"}, {"<DATA>", "LINEERROR", "XML"}},
        RefusalCase{"AnUnknownReport",
                    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Data</TYPE>"
                    "<ID>List of Companies</ID></HEADER><BODY><DESC></DESC></BODY></ENVELOPE>",
                    {"<STATUS>0</STATUS>", "<LINEERROR>Could not find Report &apos;List of Companies&apos;!</LINEERROR>"}, {}},
        RefusalCase{"AnUnknownReportTheOlderWay",
                    "<ENVELOPE><HEADER><TALLYREQUEST>Export Data</TALLYREQUEST></HEADER><BODY><EXPORTDATA><REQUESTDESC>"
                    "<REPORTNAME>Ledger Listing</REPORTNAME></REQUESTDESC></EXPORTDATA></BODY></ENVELOPE>",
                    {"<STATUS>0</STATUS>", "Could not find Report &apos;Ledger Listing&apos;!"}, {}},
        RefusalCase{"ADeleteNamingARemoteId",
                    import_request("<VOUCHER REMOTEID=\"abc-1\" DATE=\"20250501\" TAGNAME=\"Voucher Number\" TAGVALUE=\"PY-1\" "
                                   "VCHTYPE=\"Payment\" ACTION=\"Delete\"></VOUCHER>"),
                    {"<LINEERROR>Voucher does not exist!</LINEERROR>"}, {"<DELETED>"}},
        RefusalCase{"ADeleteNamingAVchKey",
                    import_request("<VOUCHER VCHKEY=\"abc-1:00000008\" DATE=\"20250501\" TAGNAME=\"Voucher Number\" TAGVALUE=\"PY-1\" "
                                   "VCHTYPE=\"Payment\" ACTION=\"Delete\"></VOUCHER>"),
                    {"<LINEERROR>Voucher does not exist!</LINEERROR>"}, {"<DELETED>"}},
        RefusalCase{"ADeleteNamingAMasterId",
                    import_request("<VOUCHER DATE=\"20250501\" TAGNAME=\"Voucher Number\" TAGVALUE=\"PY-1\" VCHTYPE=\"Payment\" "
                                   "ACTION=\"Delete\"><MASTERID>7</MASTERID></VOUCHER>"),
                    {"<LINEERROR>Voucher does not exist!</LINEERROR>"}, {"<DELETED>"}},
        RefusalCase{"TheTriadAloneDeletes",
                    import_request("<VOUCHER DATE=\"20250501\" TAGNAME=\"Voucher Number\" TAGVALUE=\"PY-1\" VCHTYPE=\"Payment\" "
                                   "ACTION=\"Delete\"></VOUCHER>"),
                    {"<DELETED>1</DELETED>"}, {"LINEERROR"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zorvane::fakes
