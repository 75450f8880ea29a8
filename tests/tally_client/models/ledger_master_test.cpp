/*
 * Checks how a ledger master is validated and what it looks like in an import request. ledger_with
 * builds a ledger inside a table row; ledger_body sends it through ledger_master_to_map and
 * build_ledger_import_request and cuts out the fields before the language list, which are compared
 * as exact text. Other tests compare a full request or parse the XML to read names back. Building
 * a request here does not involve validation, which is tested alone.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tally_client/client/import_envelopes.h"
#include "tally_client/models/tally_ledger_master.h"
#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::parse_request;
using zorvane::testing::text_at;

const std::string kHead = zorvane::testing::import_envelope_head("All Masters");
const std::string kTail(zorvane::testing::kImportEnvelopeTail);

TallyLedgerMaster named(std::string name) {
    TallyLedgerMaster ledger;
    ledger.name = std::move(name);
    return ledger;
}

// The setter runs after the name "Acme" is filled in, so a row may replace the name as well, as
// the one about the first failing rule does.
TallyLedgerMaster ledger_with(const std::function<void(TallyLedgerMaster&)>& set) {
    TallyLedgerMaster ledger = named("Acme");
    set(ledger);
    return ledger;
}

// The LEDGER element between its start tag and its language list, as create_ledger sends it.
std::string ledger_body(const TallyLedgerMaster& ledger) {
    const std::string text = zorvane::testing::checked_request(
        build_ledger_import_request(ledger_master_to_map(ledger)));
    const std::string start = kHead + "<LEDGER Action=\"Create\">";
    // The language list comes after the other fields of LEDGER, so cutting at its start tag keeps
    // those fields. For a ledger with just the name Cash this leaves "<NAME>Cash</NAME>".
    const std::size_t names = text.find("<LANGUAGENAME.LIST>");
    EXPECT_TRUE(text.starts_with(start) && names != std::string::npos) << text;
    return text.substr(start.size(), names - start.size());
}

TEST(LedgerMaster, Validation) {
    struct Case {
        TallyLedgerMaster ledger;
        std::optional<std::string> error;
    };
    // Two fields take 'Yes' or 'No' and two take 'Applicable' or 'Not Applicable', compared
    // exactly, so "yes" and "applicable" fail. is_tds_applicable and tds_applicable are different
    // fields: the first accepts even "whatever", the second is checked.
    const Case cases[] = {
        {named("   "), "Validation error: Ledger name is required"},
        {ledger_with([](auto& l) { l.is_billwise_on = "yes"; }),
         "Validation error: is_billwise_on must be 'Yes' or 'No'"},
        {ledger_with([](auto& l) { l.is_billwise_on = "No"; }), std::nullopt},
        {ledger_with([](auto& l) { l.is_credit_days_chk_on = "Y"; }),
         "Validation error: is_credit_days_chk_on must be 'Yes' or 'No'"},
        {ledger_with([](auto& l) { l.gst_applicable = "applicable"; }),
         "Validation error: GSTAPPLICABLE must be 'Applicable' or 'Not Applicable'"},
        {ledger_with([](auto& l) { l.gst_applicable = "Not Applicable"; }), std::nullopt},
        {ledger_with([](auto& l) { l.tds_applicable = "Yes"; }),
         "Validation error: TDSAPPLICABLE must be 'Applicable' or 'Not Applicable'"},
        {ledger_with([](auto& l) { l.is_tds_applicable = "whatever"; }), std::nullopt},
        // The first failing rule wins.
        {ledger_with([](auto& l) {
             l.name = "";
             l.tds_applicable = "x";
         }),
         "Validation error: Ledger name is required"},
    };
    for (const Case& c : cases) {
        const auto result = validate_ledger_master(c.ledger);
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << *c.error;
            EXPECT_EQ(describe_tally_error(result.error()), *c.error);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

TEST(LedgerMaster, NameAndParentOnly) {
    TallyLedgerMaster ledger = named("Cash & Co");
    ledger.parent = "Cash-in-Hand";
    // Unlike a group, a ledger carries its name as a child element, and its LANGUAGEID has no
    // space before 1033. The whole request is compared here because ledger_body leaves the
    // language list out.
    EXPECT_EQ(
        zorvane::testing::checked_request(
            build_ledger_import_request(ledger_master_to_map(ledger))),
        kHead +
            "<LEDGER Action=\"Create\"><NAME>Cash &amp; Co</NAME><PARENT>Cash-in-Hand</PARENT>"
            "<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>Cash &amp; Co</NAME></NAME.LIST>"
            "<LANGUAGEID>1033</LANGUAGEID></LANGUAGENAME.LIST></LEDGER>" +
            kTail);
    // A ledger without a parent gets no PARENT element, where a group gets an empty one.
    EXPECT_EQ(ledger_body(named("Cash")), "<NAME>Cash</NAME>");
}

TEST(LedgerMaster, FieldsAsTheyReachTheLedgerElement) {
    struct Case {
        const char* label;
        TallyLedgerMaster ledger;
        std::string body;
    };
    // Infinity and NaN have no decimal form to send, so the element is expected to be missing, as
    // if the field had not been set.
    const double infinity = std::numeric_limits<double>::infinity();
    // Number formats differ by field: an opening balance of 1000 is sent as "1000.0", an od_limit
    // of 50000 as "50000" and a tax rate of 18 as " 18" with a leading space. The balance
    // 1234567.89 shows that the value stays a double, since the nearest float is 1234567.875.
    const Case cases[] = {
        {"opening balance 1000", ledger_with([](auto& l) { l.opening_balance = 1000.0; }),
         "<NAME>Acme</NAME><OPENINGBALANCE>1000.0</OPENINGBALANCE>"},
        {"opening balance -250.5", ledger_with([](auto& l) { l.opening_balance = -250.5; }),
         "<NAME>Acme</NAME><OPENINGBALANCE>-250.5</OPENINGBALANCE>"},
        {"opening balance a float gets wrong",
         ledger_with([](auto& l) { l.opening_balance = 1234567.89; }),
         "<NAME>Acme</NAME><OPENINGBALANCE>1234567.89</OPENINGBALANCE>"},
        {"opening balance infinite", ledger_with([&](auto& l) { l.opening_balance = infinity; }),
         "<NAME>Acme</NAME>"},
        {"opening balance not a number",
         ledger_with([](auto& l) { l.opening_balance = std::nan(""); }), "<NAME>Acme</NAME>"},
        {"credit period and tax rate", ledger_with([](auto& l) {
             // Zero is a real value and is sent as "0 Days"; an unset period leaves the element
             // out.
             l.bill_credit_period = 0;
             l.rate_of_tax_calculation = 18.0;
             l.is_billwise_on = "Yes";
         }),
         "<NAME>Acme</NAME><RATEOFTAXCALCULATION> 18</RATEOFTAXCALCULATION><BILLCREDITPERIOD>0 Days"
         "</BILLCREDITPERIOD><ISBILLWISEON>Yes</ISBILLWISEON>"},
        {"tax rate not finite",
         ledger_with([&](auto& l) { l.rate_of_tax_calculation = -infinity; }), "<NAME>Acme</NAME>"},
        {"country only", ledger_with([](auto& l) { l.country = "Nepal"; }),
         "<NAME>Acme</NAME><LEDMAILINGDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM>"
         "<MAILINGNAME>Acme</MAILINGNAME><COUNTRY>Nepal</COUNTRY></LEDMAILINGDETAILS.LIST>"},
        {"state only", ledger_with([](auto& l) { l.state = "Kerala"; }),
         "<NAME>Acme</NAME><LEDMAILINGDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM>"
         "<MAILINGNAME>Acme</MAILINGNAME><COUNTRY>India</COUNTRY><STATE>Kerala</STATE></"
         "LEDMAILINGDETAILS.LIST>"},
        {"address lines", ledger_with([](auto& l) {
             // The mailing entry uses the mailing name given here; the rows above have none and
             // fall back to the ledger name. A missing country becomes India, while a missing
             // state is left out. Each address line gets its own ADDRESS element.
             l.mailing_name = "Acme Pvt Ltd";
             l.address = std::vector<std::string>{"1 Main St", "Floor <2>"};
             l.pincode = "560001";
         }),
         "<NAME>Acme</NAME><LEDMAILINGDETAILS.LIST><APPLICABLEFROM>20250401</APPLICABLEFROM>"
         "<MAILINGNAME>Acme Pvt Ltd</MAILINGNAME><ADDRESS.LIST TYPE=\"String\"><ADDRESS>1 Main "
         "St</ADDRESS>"
         "<ADDRESS>Floor "
         "&lt;2&gt;</ADDRESS></ADDRESS.LIST><COUNTRY>India</COUNTRY><PINCODE>560001</PINCODE>"
         "</LEDMAILINGDETAILS.LIST>"},
        {"IFS code only", ledger_with([](auto& l) { l.ifs_code = "HDFC0001234"; }),
         "<NAME>Acme</NAME><IFSCODE>HDFC0001234</"
         "IFSCODE><PAYMENTDETAILS.LIST><PAYMENTFAVOURING>Acme"
         "</PAYMENTFAVOURING><TRANSACTIONNAME>Primary</TRANSACTIONNAME><SETASDEFAULT>No</"
         "SETASDEFAULT>"
         "<IFSCODE>HDFC0001234</IFSCODE></PAYMENTDETAILS.LIST>"},
        {"bank account", ledger_with([](auto& l) {
             // The account number is sent twice, as BANKDETAILS and as ACCOUNTNUMBER inside the
             // payment entry, and as text, so its leading zeros stay. The entry fills its gaps:
             // PAYMENTFAVOURING takes the ledger name, TRANSACTIONNAME becomes "Primary" and
             // SETASDEFAULT "No". The IFS code in the row above is also sent in both places.
             l.bank_details = "001234";
             l.bank_name = "HDFC";
             l.beneficiary_code = "B1";
             l.od_limit = 50000.0;
         }),
         "<NAME>Acme</NAME><BANKDETAILS>001234</BANKDETAILS><ODLIMIT>50000</"
         "ODLIMIT><PAYMENTDETAILS.LIST>"
         "<PAYMENTFAVOURING>Acme</PAYMENTFAVOURING><TRANSACTIONNAME>Primary</TRANSACTIONNAME>"
         "<SETASDEFAULT>No</SETASDEFAULT><BANKNAME>HDFC</BANKNAME><ACCOUNTNUMBER>001234</"
         "ACCOUNTNUMBER>"
         "<BENEFICIARYCODEDETAILS.LIST><BENEFICIARYCODE>B1</BENEFICIARYCODE></"
         "BENEFICIARYCODEDETAILS.LIST>"
         "</PAYMENTDETAILS.LIST>"},
        {"transaction name alone", ledger_with([](auto& l) {
             // These two fields do not create a payment entry by themselves. Without bank data
             // such as an account number or an IFS code, nothing is sent for them.
             l.transaction_name = "NEFT";
             l.set_as_default = "Yes";
         }),
         "<NAME>Acme</NAME>"},
        {"TDS category date alone", ledger_with([](auto& l) { l.tds_category_date = "20240401"; }),
         "<NAME>Acme</NAME>"},
        {"TDS category", ledger_with([](auto& l) {
             // The category name is what brings in TDSCATEGORYDETAILS.LIST, with the date 20250401
             // when none is set; the row above shows that a date alone does not. The four other
             // settings go directly under LEDGER.
             l.is_tds_applicable = "Yes";
             l.tds_deductee_type = "Company - Resident";
             l.deduct_in_same_vch = "No";
             l.tds_applicable = "Applicable";
             l.tds_category_name = "Fees for Professional & Technical Services";
         }),
         "<NAME>Acme</NAME><ISTDSAPPLICABLE>Yes</ISTDSAPPLICABLE><TDSDEDUCTEETYPE>Company - "
         "Resident"
         "</TDSDEDUCTEETYPE><DEDUCTINSAMEVCH>No</DEDUCTINSAMEVCH><TDSAPPLICABLE>Applicable</"
         "TDSAPPLICABLE>"
         "<TDSCATEGORYDETAILS.LIST><CATEGORYDATE>20250401</CATEGORYDATE><CATEGORYNAME>Fees for "
         "Professional "
         "&amp; Technical Services</CATEGORYNAME></TDSCATEGORYDETAILS.LIST>"},
        {"GST taxability only", ledger_with([](auto& l) { l.taxability = "Taxable"; }),
         "<NAME>Acme</NAME><GSTDETAILS.LIST><APPLICABLEFROM>20250401</"
         "APPLICABLEFROM><TAXABILITY>Taxable"
         "</TAXABILITY></GSTDETAILS.LIST>"},
        {"GST rate without state gets any state", ledger_with([](auto& l) { l.gst_rate = 5.0; }),
         "<NAME>Acme</NAME><GSTDETAILS.LIST><APPLICABLEFROM>20250401</"
         "APPLICABLEFROM><STATEWISEDETAILS.LIST>"
         "<STATENAME>&#4; Any</STATENAME><RATEDETAILS.LIST><GSTRATE>5</GSTRATE></RATEDETAILS.LIST>"
         "</STATEWISEDETAILS.LIST></GSTDETAILS.LIST>"},
    };
    // In the last two rows a taxability alone gets no state-wise part, while a rate needs one and,
    // with no state given, goes under the reserved value for any state.
    for (const Case& c : cases) {
        EXPECT_EQ(ledger_body(c.ledger), c.body) << c.label;
    }
}

TEST(LedgerMaster, SettingsInTallyPrimeOrder) {
    TallyLedgerMaster ledger = named("Output GST");
    ledger.parent = "Duties & Taxes";
    ledger.tax_type = "GST";
    ledger.gst_duty_head = "IGST";
    ledger.gst_type_of_supply = "Services";
    ledger.excise_alloc_type = "Not Applicable";
    ledger.gst_appropriate_to = "Goods and Services";
    ledger.appropriate_for = "GST";
    ledger.gst_applicable = "Applicable";
    ledger.income_tax_number = "AAACA1234A";
    ledger.is_credit_days_chk_on = "No";
    // This code, the branch name, the SWIFT code and the account holder's name go directly under
    // LEDGER. Unlike the IFS code, they do not create a PAYMENTDETAILS.LIST.
    ledger.bank_bsr_code = "0510001";
    ledger.branch_name = "MG Road";
    ledger.swift_code = "HDFCINBB";
    ledger.bank_acc_holder_name = "Acme";
    ledger.hsn_source = "Use GST Classification";
    ledger.hsn_classification_name = "Services 18%";
    // The expected text fixes the order of the elements whatever the order of the assignments:
    // tax_type is set right after the parent, yet TAXTYPE comes after GSTDUTYHEAD.
    EXPECT_EQ(
        ledger_body(ledger),
        "<NAME>Output GST</NAME><PARENT>Duties &amp; Taxes</PARENT><INCOMETAXNUMBER>AAACA1234A"
        "</INCOMETAXNUMBER><GSTAPPLICABLE>Applicable</GSTAPPLICABLE><APPROPRIATEFOR>GST</"
        "APPROPRIATEFOR>"
        "<GSTAPPROPRIATETO>Goods and Services</GSTAPPROPRIATETO><EXCISEALLOCTYPE>Not Applicable"
        "</EXCISEALLOCTYPE><GSTTYPEOFSUPPLY>Services</GSTTYPEOFSUPPLY><GSTDUTYHEAD>IGST</"
        "GSTDUTYHEAD>"
        "<TAXTYPE>GST</TAXTYPE><ISCREDITDAYSCHKON>No</ISCREDITDAYSCHKON><BANKACCHOLDERNAME>Acme"
        "</BANKACCHOLDERNAME><SWIFTCODE>HDFCINBB</SWIFTCODE><BRANCHNAME>MG Road</BRANCHNAME>"
        "<BANKBSRCODE>0510001</BANKBSRCODE><HSNDETAILS.LIST><APPLICABLEFROM>20250401</"
        "APPLICABLEFROM>"
        "<SRCOFHSNDETAILS>Use GST Classification</SRCOFHSNDETAILS><HSNCLASSIFICATIONNAME>Services "
        "18%"
        "</HSNCLASSIFICATIONNAME></HSNDETAILS.LIST>");
}

TEST(LedgerMaster, NamesAndAliasesReadBack) {
    // The name mixes characters that XML escapes with text outside ASCII. Comparing after parsing
    // checks what a receiver reads, whichever valid form of escaping the writer uses.
    TallyLedgerMaster ledger = named("Sharma & Sons <Delhi> \"HQ\" शर्मा");
    ledger.parent = "Sundry Creditors";
    ledger.alias = std::vector<std::string>{"S&S", "\u0634\u0631\u0645\u0627 'Ltd'"};
    // Ten digits must come back; formatting with the usual six significant digits would give
    // 1.23457e+07.
    ledger.opening_balance = 12345678.91;
    const std::string text = zorvane::testing::checked_request(
        build_ledger_import_request(ledger_master_to_map(ledger)));
    pugi::xml_document document;
    ASSERT_TRUE(parse_request(text, document));
    const pugi::xml_node element =
        document.first_element_by_path("ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/LEDGER");
    // child_value looks only at direct children, so this is the ledger's own NAME and not one from
    // the language list. For a missing element pugixml gives an empty string, so the test fails by
    // comparison and does not crash.
    EXPECT_EQ(std::string(element.child_value("NAME")), ledger.name);
    EXPECT_EQ(std::string(element.child_value("OPENINGBALANCE")), "12345678.91");
    std::vector<std::string> names;
    for (const pugi::xml_node name :
         element.first_element_by_path("LANGUAGENAME.LIST/NAME.LIST").children("NAME")) {
        names.emplace_back(name.text().get());
    }
    // The ledger's own name comes first in the list, followed by the aliases in their given order.
    EXPECT_EQ(names,
              (std::vector<std::string>{ledger.name, "S&S", "\u0634\u0631\u0645\u0627 'Ltd'"}));
}

}  // namespace
}  // namespace zorvane::tally_client
