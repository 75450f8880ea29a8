// Purchases imported into the double as TallyPrime takes them: numbered by their type's series
// when they come without a number, a number already used in the type refused with an exception
// and no line error, the invoice view kept for the export, and the refusals a test can ask for.
#include <string>

#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"

namespace zorvane::fakes {
namespace {

// The number is passed as a complete element, or as an empty string for a voucher without one. The
// tag names both entry lists and so decides the view. The amounts 100.00 and -100.00 balance, and
// the two dates differ so that one taken for the other would show.
std::string purchase_import(std::string_view number, std::string_view entries_tag) {
    const std::string open = "<" + std::string(entries_tag) + ">";
    const std::string close = "</" + std::string(entries_tag) + ">";
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
           "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME "
           "Traders</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
           "<VOUCHER "
           "VCHTYPE=\"Purchase\"><DATE>20250405</DATE><REFERENCEDATE>20250401</REFERENCEDATE>"
           "<VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME>" +
           std::string(number) + "<REFERENCE>INV-9</REFERENCE>" + open +
           "<LEDGERNAME>Initech "
           "Supplies</LEDGERNAME><AMOUNT>100.00</AMOUNT><BILLALLOCATIONS.LIST><NAME>"
           "INV-9</NAME><BILLTYPE>New "
           "Ref</BILLTYPE><AMOUNT>100.00</AMOUNT></BILLALLOCATIONS.LIST>" +
           close + open + "<LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-100.00</AMOUNT>" + close +
           "</VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// Runs the import directly on the model, without a server. An answer that cannot be decoded
// becomes a marker text, which then appears in the failure message.
std::string answer_to(FakeCompanyModel& model, const std::string& text) {
    RecordedRequest request;
    request.text = text;
    return decode_request_text(model.answer(request).body).value_or("<not UTF-16>");
}

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. Each
// call loads the fixture again, so the tests do not see each other's vouchers.
FakeCompanyModel recording_model(FakeCompanyModelOptions options = {}) {
    auto companies = load_fake_companies_file(payable_recording_company_fixture_path());
    EXPECT_TRUE(companies.has_value());
    return FakeCompanyModel(std::move(*companies), options);
}

// The imports build on each other: the first takes number 1 of the series, the second tries to use
// it again, and the third shows which number comes next.
TEST(FakePurchaseImport, NumbersUsedNumbersAndBothViews) {
    FakeCompanyModel model = recording_model();
    const std::string first = answer_to(model, purchase_import("", "LEDGERENTRIES.LIST"));
    EXPECT_NE(first.find("<CREATED>1</CREATED>"), std::string::npos) << first;
    // Copied, not referenced, because later imports add to the same list and may move its
    // elements.
    const FakeVoucher numbered = model.company("ACME Traders")->vouchers.back();
    EXPECT_EQ(numbered.voucher_number, "PUR/0001");
    EXPECT_EQ(numbered.reference_date, "20250401");
    // The view follows from the tag of the entries: LEDGERENTRIES.LIST marks an invoice,
    // ALLLEDGERENTRIES.LIST the accounting view.
    EXPECT_TRUE(numbered.invoice_view);

    const std::string used = answer_to(
        model, purchase_import("<VOUCHERNUMBER>PUR/0001</VOUCHERNUMBER>", "ALLLEDGERENTRIES.LIST"));
    EXPECT_NE(used.find("<CREATED>0</CREATED>"), std::string::npos) << used;
    EXPECT_NE(used.find("<EXCEPTIONS>1</EXCEPTIONS>"), std::string::npos) << used;
    // The exception count is the only sign of the refusal, so a client that looks just for line
    // errors would miss it.
    EXPECT_EQ(used.find("LINEERROR"), std::string::npos) << used;

    const std::string second = answer_to(model, purchase_import("", "ALLLEDGERENTRIES.LIST"));
    EXPECT_NE(second.find("<CREATED>1</CREATED>"), std::string::npos) << second;
    // The refused import used up no number, so the series goes on with 2.
    EXPECT_EQ(model.company("ACME Traders")->vouchers.back().voucher_number, "PUR/0002");

    // The invoice view is exported as TallyPrime writes it; the accounting view as before.
    const std::string exported = answer_to(
        model,
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection"
        "</TYPE><ID>PayableVoucher</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>"
        "ACME Traders</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME="
        "\"PayableVoucher\"><TYPE>Voucher</TYPE><FETCH>MasterID, "
        "AllLedgerEntries.LedgerName</FETCH>"
        "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
    EXPECT_NE(exported.find("<REFERENCEDATE>20250401</REFERENCEDATE>"), std::string::npos)
        << exported;
    // The opening bracket is part of the searched text, so this cannot match inside
    // ALLLEDGERENTRIES.LIST. The first voucher must appear under the one tag and the third import
    // under the other.
    EXPECT_NE(exported.find("<LEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies"), std::string::npos);
    EXPECT_NE(exported.find("<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies"),
              std::string::npos);
}

TEST(FakePurchaseImport, RefusalsATestAsksFor) {
    FakeCompanyModelOptions options;
    // One refusal is asked for, so the first numbered import fails although its number was free,
    // and the next one goes through.
    options.refuse_voucher_numbers = 1;
    options.omit_created_voucher_id = true;
    FakeCompanyModel model = recording_model(options);
    const std::string refused = answer_to(
        model, purchase_import("<VOUCHERNUMBER>X/1</VOUCHERNUMBER>", "ALLLEDGERENTRIES.LIST"));
    EXPECT_NE(refused.find("<EXCEPTIONS>1</EXCEPTIONS>"), std::string::npos) << refused;
    // Another user took the number meanwhile.
    EXPECT_EQ(model.company("ACME Traders")->vouchers.back().voucher_number, "X/1");
    // A different number is needed here, as X/1 now belongs to a voucher in the company.
    const std::string created = answer_to(
        model, purchase_import("<VOUCHERNUMBER>X/2</VOUCHERNUMBER>", "ALLLEDGERENTRIES.LIST"));
    EXPECT_NE(created.find("<CREATED>1</CREATED>"), std::string::npos) << created;
    // The voucher was created but its id is left out of the answer, so a client has to find it in
    // some other way.
    EXPECT_EQ(created.find("LASTVCHID"), std::string::npos) << created;
}

}  // namespace
}  // namespace zorvane::fakes
