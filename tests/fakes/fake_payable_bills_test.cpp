// The double's answers to the bill queries of the payables (every bill of every party, the
// vouchers that touch one ledger) and its voucher Delete by MasterID in each of its modes,
// over the payable bills company.
#include <gtest/gtest.h>

#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_request_helpers.h"

namespace zorvane::fakes {
namespace {

// Loads the fixture anew on each call, so a voucher deleted in one case is still there in the
// next.
FakeCompanyModel bills_model(FakeCompanyModelOptions options = {}) {
    return FakeCompanyModel(*load_fake_companies_file(payable_bills_company_fixture_path()), options);
}

// Asks for the vouchers that have an entry on the ledger: Led tests one entry, and Touches counts
// the entries for which Led holds. The ledger name is pasted in unescaped, so it must hold no
// quotes or XML marks.
std::string voucher_collection(std::string_view id, std::string_view ledger) {
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>"
           "Collection</TYPE><ID>" + std::string(id) + "</ID></HEADER><BODY><DESC><STATICVARIABLES>"
           "<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE>"
           "<COLLECTION NAME=\"" + std::string(id) + "\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE>"
           "<FETCH>Date, MasterID, AllLedgerEntries.LedgerName</FETCH><FILTER>Touches</FILTER>"
           "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"Touches\">$$FilterCount:LedgerEntries:Led "
           "&gt; 0</SYSTEM><SYSTEM TYPE=\"Formulae\" NAME=\"Led\">$LedgerName = \"" +
           std::string(ledger) + "\"</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

// TAGNAME and TAGVALUE pick the voucher; DATE travels along so that the matching_date mode has
// something to compare.
std::string delete_request(std::string_view date, std::string_view master_id) {
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
           "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>ACME "
           "Traders</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE>"
           "<VOUCHER DATE=\"" + std::string(date) + "\" TAGNAME=\"MasterID\" TAGVALUE=\"" +
           std::string(master_id) + "\" VCHTYPE=\"Purchase\" ACTION=\"Delete\"></VOUCHER>"
           "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// Looks into the model's vouchers rather than the answer, so a test can tell a claimed delete from
// a real one.
bool holds_voucher(const FakeCompanyModel& model, std::int64_t master_id) {
    const auto company = model.company("ACME Traders");
    for (const FakeVoucher& voucher : company->vouchers) {
        if (voucher.master_id == master_id) {
            return true;
        }
    }
    return false;
}

TEST(FakePayableBills, EveryBillOfEveryPartyWithoutAFilter) {
    auto model = bills_model();
    // The request names no company and carries no FILTER, so the bills of both parties have to
    // come back together.
    const std::string answer = answer_text(model.answer(request_of(
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>"
        "OpenPayableBills</ID></HEADER><BODY><DESC><TDL><TDLMESSAGE><COLLECTION "
        "NAME=\"OpenPayableBills\" ISMODIFY=\"No\"><TYPE>Bills</TYPE><FETCH>Name, Parent, BillDate, "
        "ClosingBalance</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>")));
    // Whole BILL elements are compared, TYPE attributes and signs included (1180.00 and 300.00
    // under one party, -590.00 under the other). Their order in the answer is not checked.
    for (const std::string_view bill :
         {"<BILL NAME=\"INV-7\" RESERVEDNAME=\"\"><NAME TYPE=\"String\">INV-7</NAME><PARENT TYPE=\"String\">Initech Supplies</PARENT>"
          "<BILLDATE TYPE=\"String\">20240510</BILLDATE><CLOSINGBALANCE TYPE=\"String\">1180.00</CLOSINGBALANCE></BILL>",
          "<BILL NAME=\"INV-9\" RESERVEDNAME=\"\"><NAME TYPE=\"String\">INV-9</NAME><PARENT TYPE=\"String\">Initech Supplies</PARENT>"
          "<BILLDATE TYPE=\"String\">20240520</BILLDATE><CLOSINGBALANCE TYPE=\"String\">300.00</CLOSINGBALANCE></BILL>",
          "<BILL NAME=\"SI-1\" RESERVEDNAME=\"\"><NAME TYPE=\"String\">SI-1</NAME><PARENT TYPE=\"String\">Globex Corp</PARENT>"
          "<BILLDATE TYPE=\"String\">20240515</BILLDATE><CLOSINGBALANCE TYPE=\"String\">-590.00</CLOSINGBALANCE></BILL>"}) {
        EXPECT_NE(answer.find(bill), std::string::npos) << bill << "\n" << answer;
    }
    EXPECT_TRUE(model.unanswered_requests().empty());
}

TEST(FakePayableBills, VouchersWithAnEntryOnTheLedger) {
    auto model = bills_model();
    struct Case {
        std::string_view ledger;
        std::vector<std::string_view> master_ids;
    };
    // The lower-case "initech supplies" checks that ledger names match with case aside. "Nobody"
    // checks that a ledger without entries yields no vouchers.
    for (const Case& item : {Case{"initech supplies", {"70", "71", "72"}}, Case{"Globex Corp", {"73"}},
                             Case{"Nobody", {}}}) {
        const std::string answer =
            answer_text(model.answer(request_of(voucher_collection("SupplierOnAccount", item.ledger))));
        std::vector<std::string_view> found;
        // Probes the IDs in ascending order, so `found` can be compared with the expected list
        // whatever order the answer uses. The blank before the number is part of the searched
        // text.
        for (const std::string_view id : {"70", "71", "72", "73"}) {
            if (answer.find("<MASTERID TYPE=\"Number\"> " + std::string(id) + "</MASTERID>") !=
                std::string::npos) {
                found.push_back(id);
            }
        }
        EXPECT_EQ(found, item.master_ids) << item.ledger << "\n" << answer;
    }
    // The collection ID is the only difference from the Globex Corp request above; under this ID
    // the entry's bill reference type must be in the answer.
    const std::string payment =
        answer_text(model.answer(request_of(voucher_collection("PayableBillVouchers", "Globex Corp"))));
    EXPECT_NE(payment.find("<BILLTYPE>New Ref</BILLTYPE>"), std::string::npos) << payment;
    EXPECT_TRUE(model.unanswered_requests().empty());
}

TEST(FakePayableBills, DeletesByMasterIdInEachMode) {
    struct Case {
        MasterIdDelete mode;
        std::string_view date;
        bool deleted;
        std::string_view answer_holds;
    };
    // Voucher 70 is dated 20240510. any_date deletes it under 20240101, while matching_date needs
    // the exact day and refuses 20240511. The ignored mode is given the right date, so the date
    // cannot be what keeps the voucher.
    for (const Case& item : {
             Case{MasterIdDelete::any_date, "20240101", true, "<DELETED>1</DELETED>"},
             Case{MasterIdDelete::matching_date, "20240510", true, "<DELETED>1</DELETED>"},
             Case{MasterIdDelete::matching_date, "20240511", false,
                  "<LINEERROR>Voucher with MasterID &apos;70&apos; does not exist!</LINEERROR>"},
             Case{MasterIdDelete::ignored, "20240510", false, "<ALTERED>0</ALTERED>"},
         }) {
        // A fresh model per case, because the first case already removes voucher 70.
        auto model = bills_model({.master_id_deletes = item.mode});
        const std::string answer = answer_text(model.answer(request_of(delete_request(item.date, "70"))));
        EXPECT_NE(answer.find(item.answer_holds), std::string::npos) << item.date << "\n" << answer;
        EXPECT_EQ(holds_voucher(model, 70), !item.deleted) << item.date;
        // The neighbouring voucher has to survive in every mode, which shows that a delete touches
        // only the ID it names.
        EXPECT_TRUE(holds_voucher(model, 71));
        // An ignored delete reports no error, no exception and no DELETED count, so a client can
        // notice it only by the missing count.
        if (item.mode == MasterIdDelete::ignored) {
            EXPECT_EQ(answer.find("LINEERROR"), std::string::npos) << "ignored silently";
            EXPECT_NE(answer.find("<ERRORS>0</ERRORS>"), std::string::npos);
            EXPECT_NE(answer.find("<EXCEPTIONS>0</EXCEPTIONS>"), std::string::npos);
            EXPECT_EQ(answer.find("<DELETED>"), std::string::npos) << "no voucher deleted";
        }
    }
}

}  // namespace
}  // namespace zorvane::fakes
