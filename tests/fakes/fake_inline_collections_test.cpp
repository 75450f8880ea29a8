// Collections a request defines itself, answered by the double from the small company, with
// requests written by hand.
#include "tests/fakes/fake_inline_collections.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"
#include "tests/fakes/fake_state_file.h"

namespace zorvane::fakes {
namespace {

// All arguments are pasted into the XML as they are, so a formula must come already escaped, with
// &quot; and &gt;. The filter's name is derived from the id: "Picked" gives a FILTER and a SYSTEM
// formula both named "PickedFilter". An empty formula leaves out both elements.
std::string collection_request(std::string_view company, std::string_view id,
                               std::string_view type, std::string_view fetch,
                               std::string_view formula = {}) {
    std::string text = "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
                       "<TYPE>Collection</TYPE><ID>";
    text.append(id).append("</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>");
    text.append(company).append("</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>");
    text.append("<COLLECTION NAME=\"").append(id).append("\"><TYPE>").append(type);
    text.append("</TYPE><FETCH>").append(fetch).append("</FETCH>");
    if (!formula.empty()) {
        text.append("<FILTER>").append(id).append("Filter</FILTER>");
    }
    text.append("</COLLECTION>");
    if (!formula.empty()) {
        // The formula stands after the collection that names it, so these requests also rely on
        // the order of the two not mattering.
        text.append("<SYSTEM TYPE=\"Formulae\" NAME=\"").append(id).append("Filter\">");
        text.append(formula).append("</SYSTEM>");
    }
    return text.append("</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

// The model is passed by reference because it keeps a record of refused requests and the results
// of imports. If the body cannot be decoded, the fixed text makes a search for expected content
// fail visibly; a check that something is absent would still pass on it, so it needs a positive
// check beside it.
std::string answer_to(FakeCompanyModel& model, const std::string& text) {
    RecordedRequest request;
    request.text = text;
    const FakeAnswer answer = model.answer(request);
    return decode_request_text(answer.body).value_or("<not UTF-16>");
}

// Each call loads the fixture anew, so imports and recorded refusals do not carry over from one
// test to the next.
FakeCompanyModel small_model() {
    auto companies = load_fake_companies_file(small_company_fixture_path());
    EXPECT_TRUE(companies.has_value());
    return FakeCompanyModel(std::move(*companies));
}

TEST(FakeInlineCollections, RecordsCarryTheFetchedFieldsTheDoubleKnows) {
    FakeCompanyModel model = small_model();
    // The company is written in lower case here and as "ACME Traders" elsewhere, so this request
    // also covers matching the name without regard to case.
    const std::string ledgers = answer_to(
        model, collection_request("acme traders", "VorlanPartyLedgers", "Ledger",
                                  "Name, Parent, PartyGSTIN"));
    EXPECT_NE(ledgers.find("<LEDGER NAME=\"Initech Supplies\" RESERVEDNAME=\"\"><LANGUAGENAME.LIST>"
                           "<NAME.LIST TYPE=\"String\"><NAME>Initech Supplies</NAME></NAME.LIST>"
                           "</LANGUAGENAME.LIST><PARENT TYPE=\"String\">Sundry Creditors</PARENT>"
                           "<PARTYGSTIN TYPE=\"String\">29AAACI1234A1Z1</PARTYGSTIN></LEDGER>"),
              std::string::npos)
        << ledgers;
    // A ledger without a GSTIN must have no PARTYGSTIN element at all, because master_field
    // reports a missing field as unknown and not as empty.
    EXPECT_EQ(ledgers.find("<PARTYGSTIN TYPE=\"String\"></PARTYGSTIN>"), std::string::npos);

    const std::string groups =
        answer_to(model, collection_request("ACME Traders", "TdsGroups", "Group", "Name,Parent"));
    // The control character in front of "Primary" has to come out as a numeric reference.
    EXPECT_NE(groups.find("<PARENT TYPE=\"String\">&#4; Primary</PARENT>"), std::string::npos)
        << groups;
    // The name is escaped in the attribute as well as in element text.
    EXPECT_NE(groups.find("<GROUP NAME=\"Duties &amp; Taxes\" RESERVEDNAME=\"\">"), std::string::npos);

    const std::string companies = answer_to(
        model, collection_request("ACME Traders", "VorlanCompanyGuid", "Company",
                                  "Name, GUID, BooksFrom"));
    // A company is not rendered as a master, so its NAME is a plain element without the language
    // list. The elements follow the order of the FETCH list.
    EXPECT_NE(companies.find("<COMPANY NAME=\"ACME Traders\" RESERVEDNAME=\"\"><NAME TYPE=\"String\">"
                             "ACME Traders</NAME><GUID TYPE=\"String\">"
                             "5f2c1a7e-0000-4000-8000-acme00000001</GUID>"
                             "<BOOKSFROM TYPE=\"String\">20240401</BOOKSFROM></COMPANY>"),
              std::string::npos)
        << companies;
    EXPECT_EQ(companies.find("Beta Industries"), std::string::npos);  // not loaded
    EXPECT_TRUE(model.unanswered_requests().empty());
}

TEST(FakeInlineCollections, PlainComparisonsFilterAndOtherFormulaeAreRefused) {
    FakeCompanyModel model = small_model();
    // The group is written in lower case although the fixture has "Sundry Debtors", so the
    // comparison has to ignore case.
    const std::string filtered = answer_to(
        model, collection_request("ACME Traders", "PayableLedgers", "Ledger", "Name, Parent",
                                  "$Parent = &quot;sundry debtors&quot;"));
    EXPECT_NE(filtered.find("Globex Corp"), std::string::npos) << filtered;
    EXPECT_NE(filtered.find("Overseas Buyer Inc"), std::string::npos);
    EXPECT_EQ(filtered.find("Initech Supplies"), std::string::npos);

    // The bare word zero is neither a quoted text nor a number, and the request must be refused
    // instead of answered without its filter.
    const std::string refused = answer_to(
        model, collection_request("ACME Traders", "Dated", "Ledger", "Name",
                                  "$ClosingBalance &gt; zero"));
    EXPECT_NE(refused.find("<STATUS>0</STATUS>"), std::string::npos) << refused;
    EXPECT_NE(refused.find("<LINEERROR>fake_tally: cannot evaluate the formula"), std::string::npos)
        << refused;
    // Godown is not among the types inline_collection_records handles, so this refusal comes from
    // the type and not from a formula.
    const std::string other_type =
        answer_to(model, collection_request("ACME Traders", "Stock", "Godown", "Name"));
    EXPECT_NE(other_type.find("<STATUS>0</STATUS>"), std::string::npos) << other_type;
    // Both refusals are recorded in the order of the requests, while the filtered request that was
    // answered is not. The trailing space belongs to the recorded text.
    EXPECT_EQ(model.unanswered_requests(),
              (std::vector<std::string>{"Export Collection Dated ", "Export Collection Stock "}));
}

TEST(FakeInlineCollections, FormulaeJoinTestsWithOrAndAndNot) {
    FakeCompanyModel model = small_model();
    // Collects the ledger names in the order of the answer, so the expected lists below depend on
    // the order of the ledgers as well as on the filter.
    const auto names = [&](std::string_view formula) {
        const std::string answer =
            answer_to(model, collection_request("ACME Traders", "Picked", "Ledger", "Name", formula));
        std::vector<std::string> found;
        // Each search starts one character after the last hit; starting at the hit itself would
        // find the same tag forever.
        for (std::size_t at = answer.find("<LEDGER NAME=\""); at != std::string::npos;
             at = answer.find("<LEDGER NAME=\"", at + 1)) {
            // The searched text <LEDGER NAME=" is 14 characters long, so the name starts right
            // after it and runs to the next quote.
            const std::size_t start = at + 14;
            found.push_back(answer.substr(start, answer.find('"', start) - start));
        }
        return found;
    };
    // Field names, keywords and values are mixed in case. Cash comes before Rent although the
    // formula names rent first, because records keep their own order.
    EXPECT_EQ(names("$Name STARTING WITH &quot;rent&quot; OR $name starting with &quot;CASH&quot;"),
              (std::vector<std::string>{"Cash", "Rent"}));
    // Overseas Buyer Inc is also a debtor, but it ends in "Inc" and the negated test in
    // parentheses removes it.
    EXPECT_EQ(names("$Parent = &quot;Sundry Debtors&quot; AND NOT ($Name ENDING WITH &quot;inc&quot;)"),
              (std::vector<std::string>{"Globex Corp", "Walk-in Customer"}));
    // A ledger without the field counts as empty, which leaves only the one with a GSTIN.
    EXPECT_EQ(names("NOT $$IsEmpty:$PartyGSTIN"), (std::vector<std::string>{"Initech Supplies"}));
    EXPECT_EQ(names("$Name CONTAINS &quot;payable&quot; AND $MasterID = 999"),
              (std::vector<std::string>{}));
    // Each formula is broken in its own way: STARTING without WITH, an unclosed parenthesis, an OR
    // with nothing after it, and a function that the double does not read.
    for (const std::string_view unreadable :
         {"$Name STARTING &quot;x&quot;", "($Name = &quot;x&quot;", "$Name = &quot;x&quot; OR",
          "$$Value:$Name"}) {
        EXPECT_NE(answer_to(model, collection_request("ACME Traders", "Picked", "Ledger", "Name",
                                                      unreadable))
                      .find("cannot evaluate the formula"),
                  std::string::npos)
            << unreadable;
    }
}

TEST(FakeInlineCollections, TaxUnitsAndAJournalsStatAdjustment) {
    // This test loads the posting fixture, which supplies the tax units checked below and the
    // ledgers that the journal posts to.
    FakeCompanyModel model(*load_fake_companies_file(posting_company_fixture_path()));
    const std::string units = answer_to(
        model, collection_request("ACME Traders", "JournalTaxUnits", "TaxUnit", "Name, GSTRegNumber"));
    EXPECT_NE(units.find("<TAXUNIT NAME=\"Karnataka Registration\" TAXTYPE=\"GST\" RESERVEDNAME=\"\">"
                         "<NAME TYPE=\"String\">Karnataka Registration</NAME>"
                         "<GSTREGNUMBER TYPE=\"String\">29AAACA1234A1Z5</GSTREGNUMBER></TAXUNIT>"),
              std::string::npos)
        << units;
    // The registration number of this unit is known but empty, so its element is still written,
    // unlike a field that the lookup does not know.
    EXPECT_NE(units.find("<TAXUNIT NAME=\"Default Tax Unit\" TAXTYPE=\"TDS\" RESERVEDNAME=\"\">"
                         "<NAME TYPE=\"String\">Default Tax Unit</NAME>"
                         "<GSTREGNUMBER TYPE=\"String\"></GSTREGNUMBER></TAXUNIT>"),
              std::string::npos)
        << units;

    (void)model.answer(request_of(
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME Traders"
        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
        "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\"><DATE>20240601</DATE><VOUCHERTYPENAME>Journal"
        "</VOUCHERTYPENAME><TAXADJUSTMENT>Increase in Tax Liability &amp; Input Tax Credit</TAXADJUSTMENT>"
        "<GSTADDITIONALDETAILS>Import of Services</GSTADDITIONALDETAILS><ALLLEDGERENTRIES.LIST>"
        "<LEDGERNAME>Input IGST</LEDGERNAME><AMOUNT>-180.00</AMOUNT><GSTTAXRATE>18</GSTTAXRATE>"
        "<GSTASSESSABLEVALUE>-1000.00</GSTASSESSABLEVALUE><VATEXPAMOUNT>-180.00</VATEXPAMOUNT>"
        "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME>"
        "<AMOUNT>180.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA>"
        "</IMPORTDATA></BODY></ENVELOPE>"));
    // This relies on the import adding its voucher at the end of the list. The voucher is copied,
    // so it stays valid whatever later requests do to the model.
    const FakeVoucher journal = model.company("ACME Traders")->vouchers.back();
    const std::string id = std::to_string(journal.master_id);
    // Voucher is not a type of inline_collection_records, which would refuse it, so the model has
    // to answer this request by another path.
    const std::string stat = answer_to(
        model, collection_request("ACME Traders", "JournalStat", "Voucher", "MasterID, TaxAdjustment",
                                  "$MasterID = " + id));
    // The number has TYPE="Number" and a leading space, so an id of 57 would read " 57".
    EXPECT_NE(stat.find("VCHTYPE=\"Journal\"><MASTERID TYPE=\"Number\"> " + id +
                        "</MASTERID><TAXADJUSTMENT>Increase "
                        "in Tax Liability &amp; Input Tax Credit</TAXADJUSTMENT></VOUCHER>"),
              std::string::npos)
        << stat;
    // No ledger entry field was fetched, so the voucher's lines must stay out of the answer.
    EXPECT_EQ(stat.find("ALLLEDGERENTRIES"), std::string::npos);
    // Fetching one field of the entries brings their amounts and tax figures too, although the
    // FETCH list does not name them.
    const std::string whole = answer_to(
        model, collection_request("ACME Traders", "PayableSnapshot", "Voucher",
                                  "MasterID, AllLedgerEntries.LedgerName", "$MasterID = " + id));
    // The figures after the amount come in alphabetical order, not in the order of the import,
    // where GSTTAXRATE stood before GSTASSESSABLEVALUE.
    EXPECT_NE(whole.find("<AMOUNT>-180.00</AMOUNT><GSTASSESSABLEVALUE>-1000.00</GSTASSESSABLEVALUE>"
                         "<GSTTAXRATE>18</GSTTAXRATE><VATEXPAMOUNT>-180.00</VATEXPAMOUNT>"),
              std::string::npos)
        << whole;

    // The state file keeps the units, the line figures and the stat adjustment.
    const std::string state = fake_companies_json(model.companies());
    auto reloaded = load_fake_companies(state);
    // A fatal check, because the lines below read the reloaded companies and would have nothing to
    // read after a failed load.
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    // Writing the reloaded companies must give the same text again, so a field lost or changed by
    // the reader or the writer shows up here.
    EXPECT_EQ(fake_companies_json(*reloaded), state);
    const FakeVoucher& kept = reloaded->front().vouchers.back();
    EXPECT_EQ(kept.gst_additional_details, "Import of Services");
    EXPECT_EQ(kept.entries.front().fields.at("GSTTAXRATE"), "18");
    EXPECT_EQ(reloaded->front().tax_units.size(), 2u);
}

}  // namespace
}  // namespace zorvane::fakes
