// The purchase voucher's XML: goldens of both views, the amounts that make it balance, and
// the number forms.
#include "src/payables/purchase_voucher_xml.h"

#include <cmath>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "src/masters/job_fields.h"
#include "src/util/numbers.h"

namespace zorvane::payables {
namespace {

// A plain purchase: Rent 1000 and IGST 180 from Initech Supplies, no jobs or TDS.
PurchaseVoucherSpec plain_purchase() {
    // The spec carries no supplier total: the builder derives it, here 1000 + 180 = 1180. The
    // GSTIN is set although the accounting view does not write it, so the accounting golden also
    // shows that it is left out.
    PurchaseVoucherSpec spec;
    spec.voucher_type = "Purchase";
    spec.date = "20240515";
    spec.reference = "INV-1";
    spec.reference_date = "20240510";
    spec.party_ledger = "Initech Supplies";
    spec.supplier.registration_type = "Regular";
    spec.supplier.state = "Karnataka";
    spec.supplier.place_of_supply = "Karnataka";
    spec.supplier.gstin = "29AAACI1234A1Z1";
    spec.narration = "Rent for May";
    spec.expense_lines = {{"Rent", 1000.0}};
    spec.gst_lines = {{"igst", "Input IGST", 180.0}};
    return spec;
}

// Takes the spec by value, so a test can add TDS to a shared base without changing it. The 20.0 is
// 2 per cent of the expense of 1000, with GST not counted in the base.
PurchaseVoucherSpec with_tds(PurchaseVoucherSpec spec) {
    spec.tds = PurchaseTds{"TDS-20240515-1", TdsLedgerInfo{"Payment to Contractors", 2.0},
                           "TDS on Contracts", 20.0};
    return spec;
}

PurchaseVoucherSpec invoice_purchase() {
    // Starts from the plain purchase and fills in what the invoice view adds: party details,
    // consignee, voucher number and rounding settings.
    PurchaseVoucherSpec spec = plain_purchase();
    spec.invoice_view = true;
    spec.voucher_number = "PUR/0007";
    spec.supplier.mailing_name = "Initech Supplies Pvt Ltd";
    spec.supplier.address_lines = {"12 M.G. Road", "Bengaluru"};
    spec.supplier.pincode = "560001";
    spec.supplier.income_tax_number = "AAACI1234A";
    spec.consignee = CompanyGstProfile{"ACME Traders", "29AAACA1234B1Z5", "560001",
                                       "Karnataka",    "India",           "AAACA1234B"};
    // The single IGST line of 180 becomes two of 90, so the tax total stays the same. The blanks
    // around "Input SGST" are deliberate: the golden expects the trimmed name, and the rounding
    // settings must still be found for it.
    spec.gst_lines = {{"cgst", "Input CGST 9%", 90.0}, {"sgst", " Input SGST ", 90.0}};
    // A negative round-off lowers the bill: 1000 + 180 - 0.40 = 1179.60.
    spec.round_off = PurchaseRoundOff{"Round Off", -0.40};
    // The keys are ledger names in lower case without outer blanks, and the lookup must bring a
    // line's name to that form. The first rounding type already holds a character reference, which
    // must reach the XML as it is; escaping it again would turn its ampersand into &amp;. Its
    // limit of 0.0 leads to no ROUNDLIMIT element.
    spec.rounding_ledgers = {{"input cgst 9%", {"&#4; Not Applicable", 0.0}},
                             {"input sgst", {"Normal Rounding", 1.0}},
                             {"round off", {"Normal Rounding", 0.5}}};
    return spec;
}

// Two jobs over two expense lines, the job profile's fields (with ids) and line fields.
PurchaseVoucherSpec job_purchase() {
    PurchaseVoucherSpec spec = plain_purchase();
    // 600 + 400 keeps the expense total of the plain purchase, and the ampersand in the second
    // name exercises escaping in both the ledger name and the line field.
    spec.expense_lines = {{"Rent", 600.0}, {"Freight & Cartage", 400.0}};
    spec.job_numbers = {"101/24-25", "102/24-25"};
    // There is one inner list per expense line, in the same order. The first splits its 600 into
    // 350 and 250. The second is empty, and the golden shows its full 400 going to 101/24-25.
    spec.line_jobs = {{{"101/24-25", 350.0}, {"102/24-25", 250.0}}, {}};
    spec.voucher_job = "101/24-25";
    spec.custom_fields = masters::build_job_udf_specs();
    // A positive round-off raises the bill to 1180 + 0.30 = 1180.30.
    spec.round_off = PurchaseRoundOff{"Round Off", 0.30};
    return spec;
}

// The same with fields named by tag and description (no ids).
PurchaseVoucherSpec named_field_purchase() {
    PurchaseVoucherSpec spec = job_purchase();
    // Without an id the element is named after the tag, as in UDF:BILLJOB, and the description is
    // written into DESC. The quotes and ampersand in this description test escaping inside an
    // attribute.
    spec.custom_fields.bill_job_udf =
        records::UdfField{"BILLJOB", "Bill \"Job\" & No", 274, std::nullopt};
    spec.custom_fields.voucher_job_udf =
        records::UdfField{"VCHJOB", "Voucher Job", 1003, std::nullopt};
    spec.custom_fields.line_group_udf = records::UdfField{"LINEGRP", "Line", 1014, std::nullopt};
    spec.custom_fields.quantity_udf = records::UdfField{"QTY", "Qty", 197, std::nullopt};
    spec.custom_fields.ledger_name_udf = records::UdfField{"LEDNAME", "Ledger", 1015, std::nullopt};
    spec.custom_fields.multi_job_flag_udf = records::UdfField{"MULTI", "Multi", 1032, std::nullopt};
    spec.custom_fields.job_list_udf = records::UdfField{"JOBS", "Jobs", 1034, std::nullopt};
    // With a bill to settle, the supplier's allocation names ADV-1 as Agst Ref in place of a New
    // Ref for INV-1.
    spec.settle_bill = "ADV-1";
    spec.voucher_type = "Purchase \"Local\" & Co";
    return spec;
}

// Parses as XML, and its ledger entries' AMOUNTs (not the bills') add up to zero in paise.
void expect_balanced_xml(const std::string& xml) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(xml.c_str());
    // A fatal assertion in a helper leaves the helper alone: the calling test is marked as failed
    // but carries on with its next statement.
    ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset << "\n" << xml;
    std::int64_t paise = 0;
    // Just the direct children of VOUCHER are visited, so lists nested inside an entry are not
    // counted as entries.
    for (const pugi::xml_node entry : document.child("VOUCHER").children()) {
        // The name comes back as a C string; as a string_view it is compared by content and not by
        // pointer.
        const std::string_view name = entry.name();
        // The accounting view writes ALLLEDGERENTRIES.LIST and the invoice view
        // LEDGERENTRIES.LIST, so accepting both lets one helper serve either view.
        if (name == "ALLLEDGERENTRIES.LIST" || name == "LEDGERENTRIES.LIST") {
            // Reads the AMOUNT directly below the entry, which leaves out the amounts of its bill
            // and cost centre allocations. Rounding to whole paise before adding matters, because
            // a value such as 1159.60 has no exact binary form and a sum of doubles might miss
            // zero by a tiny fraction. An entry without an AMOUNT makes stod throw, which fails
            // the test.
            paise += std::llround(std::stod(entry.child_value("AMOUNT")) * 100.0);
        }
    }
    EXPECT_EQ(paise, 0) << xml;
}

// Everything before the ledger entries of `plain_purchase` in the accounting view.
const std::string accounting_head =
    R"(<VOUCHER VCHTYPE="Purchase" ACTION="Create" OBJVIEW="Accounting Voucher View">)"
    R"(<DATE>20240515</DATE><EFFECTIVEDATE>20240515</EFFECTIVEDATE>)"
    R"(<VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME>)"
    R"(<REFERENCE>INV-1</REFERENCE><REFERENCEDATE>20240510</REFERENCEDATE>)"
    R"(<PARTYLEDGERNAME>Initech Supplies</PARTYLEDGERNAME>)"
    R"(<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><STATENAME>Karnataka</STATENAME>)"
    R"(<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY>)"
    R"(<PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>)"
    R"(<NARRATION>Rent for May</NARRATION>)";

// The whole string is compared, so a change in element order or number format fails as well as a
// wrong value. Credits are positive and debits negative: 1180 - 1000 - 180 = 0. In this view the
// debits carry ISDEEMEDPOSITIVE Yes and the supplier's credit carries No.
TEST(PurchaseVoucherXml, AccountingViewGolden) {
    const std::string xml = build_voucher_xml(plain_purchase());
    EXPECT_EQ(xml,
              accounting_head +
                  R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME>)"
                  R"(<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER>)"
                  R"(<AMOUNT>1180.00</AMOUNT>)"
                  R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
                  R"(<AMOUNT>1180.00</AMOUNT></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>)"
                  R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME>)"
                  R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
                  R"(<AMOUNT>-1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>)"
                  R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Input IGST</LEDGERNAME>)"
                  R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
                  R"(<AMOUNT>-180.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>)");
    // Checks the golden's arithmetic too, so an edit that changes the builder and the expected
    // text together still has to balance.
    expect_balanced_xml(xml);
}

// The supplier is credited 1180 - 20 = 1160, but the bill is written as two allocations, 1180 and
// -20, which add up to that figure. The deducted 20 is credited to the TDS ledger, so 1160 - 1000
// - 180 + 20 = 0. The tax allocation is assessed on the expense of 1000, not on the bill of 1180.
TEST(PurchaseVoucherXml, TdsGoldenInTheAccountingView) {
    const std::string xml = build_voucher_xml(with_tds(plain_purchase()));
    EXPECT_EQ(
        xml,
        accounting_head +
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER>)"
            R"(<AMOUNT>1160.00</AMOUNT>)"
            R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
            R"(<AMOUNT>1180.00</AMOUNT></BILLALLOCATIONS.LIST>)"
            R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
            R"(<AMOUNT>-20.00</AMOUNT></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-1000.00</AMOUNT></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Input IGST</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-180.00</AMOUNT></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>TDS on Contracts</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>20.00</AMOUNT>)"
            R"(<TAXOBJECTALLOCATIONS.LIST><CATEGORY>Payment to Contractors</CATEGORY>)"
            R"(<TAXTYPE>TDS</TAXTYPE><TAXNAME>TDS-20240515-1</TAXNAME>)"
            R"(<PARTYLEDGER>Initech Supplies</PARTYLEDGER><EXPENSES>Rent</EXPENSES>)"
            R"(<REFTYPE>New Ref</REFTYPE>)"
            R"(<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Income Tax</SUBCATEGORY>)"
            R"(<DUTYLEDGER>TDS on Contracts</DUTYLEDGER><TAXRATE>2</TAXRATE>)"
            R"(<ASSESSABLEAMOUNT>1000.00</ASSESSABLEAMOUNT><TAX>20.00</TAX>)"
            R"(</SUBCATEGORYALLOCATION.LIST></TAXOBJECTALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(</VOUCHER>)");
    expect_balanced_xml(xml);
}

TEST(PurchaseVoucherXml, InvoiceViewGoldenWithRatesRoundingAndTds) {
    // Both tax lines must show a rate of 9 by different routes: CGST has it in its ledger name,
    // while SGST has no rate there and gets it from 90 on a taxable 1000. The TDS line is expected
    // between the tax lines and the round-off, with EXEMPTED and three empty subcategories that
    // the accounting view does not write.
    const std::string xml = build_voucher_xml(with_tds(invoice_purchase()));
    EXPECT_EQ(
        xml,
        R"(<VOUCHER VCHTYPE="Purchase" ACTION="Create" OBJVIEW="Invoice Voucher View">)"
        R"(<DATE>20240515</DATE><EFFECTIVEDATE>20240515</EFFECTIVEDATE>)"
        R"(<VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME><VOUCHERNUMBER>PUR/0007</VOUCHERNUMBER>)"
        R"(<REFERENCE>INV-1</REFERENCE><REFERENCEDATE>20240510</REFERENCEDATE>)"
        R"(<PARTYLEDGERNAME>Initech Supplies</PARTYLEDGERNAME>)"
        R"(<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><STATENAME>Karnataka</STATENAME>)"
        R"(<COUNTRYOFRESIDENCE>India</COUNTRYOFRESIDENCE><PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY>)"
        R"(<PERSISTEDVIEW>Invoice Voucher View</PERSISTEDVIEW>)"
        R"(<PARTYNAME>Initech Supplies</PARTYNAME><PARTYGSTIN>29AAACI1234A1Z1</PARTYGSTIN>)"
        R"(<ADDRESS.LIST TYPE="String"><ADDRESS>12 M.G. Road</ADDRESS>)"
        R"(<ADDRESS>Bengaluru</ADDRESS></ADDRESS.LIST>)"
        R"(<PARTYMAILINGNAME>Initech Supplies Pvt Ltd</PARTYMAILINGNAME>)"
        R"(<PARTYPINCODE>560001</PARTYPINCODE><BUYERPINNUMBER>AAACI1234A</BUYERPINNUMBER>)"
        R"(<BASICBASEPARTYNAME>Initech Supplies</BASICBASEPARTYNAME>)"
        R"(<BASICBUYERNAME>ACME Traders</BASICBUYERNAME>)"
        R"(<CONSIGNEEGSTIN>29AAACA1234B1Z5</CONSIGNEEGSTIN>)"
        R"(<CONSIGNEEMAILINGNAME>ACME Traders</CONSIGNEEMAILINGNAME>)"
        R"(<CONSIGNEEPINCODE>560001</CONSIGNEEPINCODE>)"
        R"(<CONSIGNEESTATENAME>Karnataka</CONSIGNEESTATENAME>)"
        R"(<CONSIGNEECOUNTRYNAME>India</CONSIGNEECOUNTRYNAME>)"
        R"(<CONSIGNEEPINNUMBER>AAACA1234B</CONSIGNEEPINNUMBER>)"
        R"(<VCHENTRYMODE>Accounting Invoice</VCHENTRYMODE><ISINVOICE>Yes</ISINVOICE>)"
        R"(<NARRATION>Rent for May</NARRATION>)"
        R"(<LEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME>)"
        R"(<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER>)"
        R"(<AMOUNT>1159.60</AMOUNT>)"
        R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
        R"(<AMOUNT>1179.60</AMOUNT></BILLALLOCATIONS.LIST>)"
        R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
        R"(<AMOUNT>-20.00</AMOUNT></BILLALLOCATIONS.LIST></LEDGERENTRIES.LIST>)"
        R"(<LEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME>)"
        R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
        R"(<AMOUNT>-1000.00</AMOUNT><VATEXPAMOUNT>-1000.00</VATEXPAMOUNT></LEDGERENTRIES.LIST>)"
        R"(<LEDGERENTRIES.LIST><RATEOFINVOICETAX.LIST TYPE="Number">)"
        R"(<RATEOFINVOICETAX>9</RATEOFINVOICETAX></RATEOFINVOICETAX.LIST>)"
        R"(<ROUNDTYPE>&#4; Not Applicable</ROUNDTYPE><LEDGERNAME>Input CGST 9%</LEDGERNAME>)"
        R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
        R"(<AMOUNT>-90.00</AMOUNT><VATEXPAMOUNT>-90.00</VATEXPAMOUNT></LEDGERENTRIES.LIST>)"
        R"(<LEDGERENTRIES.LIST><RATEOFINVOICETAX.LIST TYPE="Number">)"
        R"(<RATEOFINVOICETAX>9</RATEOFINVOICETAX></RATEOFINVOICETAX.LIST>)"
        R"(<ROUNDTYPE>Normal Rounding</ROUNDTYPE><ROUNDLIMIT>1</ROUNDLIMIT>)"
        R"(<LEDGERNAME>Input SGST</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>)"
        R"(<ISPARTYLEDGER>No</ISPARTYLEDGER><AMOUNT>-90.00</AMOUNT>)"
        R"(<VATEXPAMOUNT>-90.00</VATEXPAMOUNT></LEDGERENTRIES.LIST>)"
        R"(<LEDGERENTRIES.LIST><LEDGERNAME>TDS on Contracts</LEDGERNAME>)"
        R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
        R"(<AMOUNT>20.00</AMOUNT><VATEXPAMOUNT>20.00</VATEXPAMOUNT>)"
        R"(<TAXOBJECTALLOCATIONS.LIST><CATEGORY>Payment to Contractors</CATEGORY>)"
        R"(<TAXTYPE>TDS</TAXTYPE><TAXNAME>TDS-20240515-1</TAXNAME>)"
        R"(<PARTYLEDGER>Initech Supplies</PARTYLEDGER><EXPENSES>Rent</EXPENSES>)"
        R"(<REFTYPE>New Ref</REFTYPE><EXEMPTED>Yes</EXEMPTED>)"
        R"(<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Income Tax</SUBCATEGORY>)"
        R"(<DUTYLEDGER>TDS on Contracts</DUTYLEDGER><TAXRATE>2</TAXRATE>)"
        R"(<ASSESSABLEAMOUNT>1000.00</ASSESSABLEAMOUNT><TAX>20.00</TAX>)"
        R"(</SUBCATEGORYALLOCATION.LIST>)"
        R"(<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Surcharge</SUBCATEGORY>)"
        R"(</SUBCATEGORYALLOCATION.LIST>)"
        R"(<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Education Cess</SUBCATEGORY>)"
        R"(</SUBCATEGORYALLOCATION.LIST>)"
        R"(<SUBCATEGORYALLOCATION.LIST><SUBCATEGORY>Secondary Education Cess</SUBCATEGORY>)"
        R"(</SUBCATEGORYALLOCATION.LIST></TAXOBJECTALLOCATIONS.LIST></LEDGERENTRIES.LIST>)"
        R"(<LEDGERENTRIES.LIST><ROUNDTYPE>Normal Rounding</ROUNDTYPE>)"
        R"(<ROUNDLIMIT>0.5</ROUNDLIMIT><LEDGERNAME>Round Off</LEDGERNAME>)"
        R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
        R"(<AMOUNT>0.40</AMOUNT><VATEXPAMOUNT>0.40</VATEXPAMOUNT></LEDGERENTRIES.LIST></VOUCHER>)");
    expect_balanced_xml(xml);
}

// Job data appears at three levels: on the supplier's bill, on the expense and round-off lines,
// and after the last entry for the voucher as a whole. The GST line carries none, and the
// round-off line has the line fields but no cost centres. The entries balance as 1180.30 - 600 -
// 400 - 180 - 0.30 = 0.
TEST(PurchaseVoucherXml, JobsGoldenWithTheProfilesFieldIds) {
    // The 600 line is divided over two cost centres, -350 and -250, with the same sign as the line
    // itself, so the allocations add up to its amount. With ids present the elements are named
    // _UDF_ plus the id and DESC stays empty.
    const std::string xml = build_voucher_xml(job_purchase());
    EXPECT_EQ(
        xml,
        accounting_head +
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech Supplies</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER>)"
            R"(<AMOUNT>1180.30</AMOUNT>)"
            R"(<BILLALLOCATIONS.LIST><NAME>INV-1</NAME><BILLTYPE>New Ref</BILLTYPE>)"
            R"(<AMOUNT>1180.30</AMOUNT>)"
            R"(<UDF:_UDF_788529427.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="274">)"
            R"(<UDF:_UDF_788529427 DESC="">101/24-25</UDF:_UDF_788529427></UDF:_UDF_788529427.LIST>)"
            R"(</BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-600.00</AMOUNT><CATEGORYALLOCATIONS.LIST><CATEGORY>Job No</CATEGORY>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>)"
            R"(<COSTCENTREALLOCATIONS.LIST><NAME>101/24-25</NAME><AMOUNT>-350.00</AMOUNT>)"
            R"(</COSTCENTREALLOCATIONS.LIST>)"
            R"(<COSTCENTREALLOCATIONS.LIST><NAME>102/24-25</NAME><AMOUNT>-250.00</AMOUNT>)"
            R"(</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>)"
            R"(<UDF:_UDF_805307383.LIST DESC="" INDEX="1014">)"
            R"(<UDF:_UDF_671088838.LIST DESC="" ISLIST="YES" TYPE="Number" INDEX="197">)"
            R"(<UDF:_UDF_671088838 DESC="">1</UDF:_UDF_671088838></UDF:_UDF_671088838.LIST>)"
            R"(<UDF:_UDF_788530168.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="1015">)"
            R"(<UDF:_UDF_788530168 DESC="">Rent</UDF:_UDF_788530168></UDF:_UDF_788530168.LIST>)"
            R"(</UDF:_UDF_805307383.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Freight &amp; Cartage</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-400.00</AMOUNT><CATEGORYALLOCATIONS.LIST><CATEGORY>Job No</CATEGORY>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>)"
            R"(<COSTCENTREALLOCATIONS.LIST><NAME>101/24-25</NAME><AMOUNT>-400.00</AMOUNT>)"
            R"(</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>)"
            R"(<UDF:_UDF_805307383.LIST DESC="" INDEX="1014">)"
            R"(<UDF:_UDF_671088838.LIST DESC="" ISLIST="YES" TYPE="Number" INDEX="197">)"
            R"(<UDF:_UDF_671088838 DESC="">1</UDF:_UDF_671088838></UDF:_UDF_671088838.LIST>)"
            R"(<UDF:_UDF_788530168.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="1015">)"
            R"(<UDF:_UDF_788530168 DESC="">Freight &amp; Cartage</UDF:_UDF_788530168>)"
            R"(</UDF:_UDF_788530168.LIST></UDF:_UDF_805307383.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Input IGST</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-180.00</AMOUNT></ALLLEDGERENTRIES.LIST>)"
            R"(<ALLLEDGERENTRIES.LIST><LEDGERNAME>Round Off</LEDGERNAME>)"
            R"(<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>)"
            R"(<AMOUNT>-0.30</AMOUNT><UDF:_UDF_805307383.LIST DESC="" INDEX="1014">)"
            R"(<UDF:_UDF_671088838.LIST DESC="" ISLIST="YES" TYPE="Number" INDEX="197">)"
            R"(<UDF:_UDF_671088838 DESC="">1</UDF:_UDF_671088838></UDF:_UDF_671088838.LIST>)"
            R"(<UDF:_UDF_788530168.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="1015">)"
            R"(<UDF:_UDF_788530168 DESC="">Round Off</UDF:_UDF_788530168></UDF:_UDF_788530168.LIST>)"
            R"(</UDF:_UDF_805307383.LIST></ALLLEDGERENTRIES.LIST>)"
            R"(<UDF:_UDF_553649161.LIST DESC="" ISLIST="YES" TYPE="Logical" INDEX="1032">)"
            R"(<UDF:_UDF_553649161 DESC="">Yes</UDF:_UDF_553649161></UDF:_UDF_553649161.LIST>)"
            R"(<UDF:_UDF_788530156.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="1003">)"
            R"(<UDF:_UDF_788530156 DESC="">101/24-25</UDF:_UDF_788530156></UDF:_UDF_788530156.LIST>)"
            R"(<UDF:_UDF_788530187.LIST DESC="" ISLIST="YES" TYPE="String" INDEX="1034">)"
            R"(<UDF:_UDF_788530187 DESC="">101/24-25</UDF:_UDF_788530187>)"
            R"(<UDF:_UDF_788530187 DESC="">102/24-25</UDF:_UDF_788530187></UDF:_UDF_788530187.LIST>)"
            R"(</VOUCHER>)");
    expect_balanced_xml(xml);
}

// Serves the tests that care about one fragment, where a full golden would bury the point being
// made.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(PurchaseVoucherXml, FieldsWithoutIdsASettledBillAndEscapedNames) {
    const std::string xml = build_voucher_xml(named_field_purchase());
    expect_balanced_xml(xml);
    // The same voucher type is escaped in two ways: in an attribute the quotes become &quot;,
    // while in element text they stay as they are and just the ampersand is escaped.
    EXPECT_TRUE(xml.starts_with(
        "<VOUCHER VCHTYPE=\"Purchase &quot;Local&quot; &amp; Co\" ACTION=\"Create\""));
    EXPECT_TRUE(contains(xml, "<VOUCHERTYPENAME>Purchase \"Local\" &amp; Co</VOUCHERTYPENAME>"));
    // The description is wrapped in backticks inside DESC and is repeated on the list and on its
    // value. The job field sits inside the bill allocation, after the amount.
    EXPECT_TRUE(contains(xml,
                         "<BILLALLOCATIONS.LIST><NAME>ADV-1</NAME><BILLTYPE>Agst Ref</BILLTYPE>"
                         "<AMOUNT>1180.30</AMOUNT><UDF:BILLJOB.LIST DESC=\"`Bill &quot;Job&quot; "
                         "&amp; No`\" ISLIST=\"YES\" TYPE=\"String\" INDEX=\"274\"><UDF:BILLJOB "
                         "DESC=\"`Bill &quot;Job&quot; &amp; No`\">101/24-25</UDF:BILLJOB>"
                         "</UDF:BILLJOB.LIST></BILLALLOCATIONS.LIST>"));
    // The line group is a container, so it has DESC and INDEX but no ISLIST or TYPE; those belong
    // to the fields inside it that hold values.
    EXPECT_TRUE(contains(xml,
                         "<UDF:LINEGRP.LIST DESC=\"`Line`\" INDEX=\"1014\"><UDF:QTY.LIST "
                         "DESC=\"`Qty`\" ISLIST=\"YES\" TYPE=\"Number\" INDEX=\"197\">"
                         "<UDF:QTY DESC=\"`Qty`\">1</UDF:QTY></UDF:QTY.LIST>"));
    // Several jobs share one list element, with one value element per job in the order of
    // job_numbers.
    EXPECT_TRUE(contains(xml,
                         "<UDF:JOBS.LIST DESC=\"`Jobs`\" ISLIST=\"YES\" TYPE=\"String\" "
                         "INDEX=\"1034\"><UDF:JOBS DESC=\"`Jobs`\">101/24-25</UDF:JOBS>"
                         "<UDF:JOBS DESC=\"`Jobs`\">102/24-25</UDF:JOBS></UDF:JOBS.LIST>"));

    // With TDS both allocations name the settled bill.
    PurchaseVoucherSpec settled = with_tds(plain_purchase());
    settled.settle_bill = "ADV-1";
    const std::string with_deduction = build_voucher_xml(settled);
    EXPECT_TRUE(contains(with_deduction,
                         "<BILLALLOCATIONS.LIST><NAME>ADV-1</NAME><BILLTYPE>Agst Ref</BILLTYPE>"
                         "<AMOUNT>1180.00</AMOUNT></BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST>"
                         "<NAME>ADV-1</NAME><BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-20.00</AMOUNT>"));
    // The search text includes the closing BILLTYPE tag because the TDS allocation still writes
    // New Ref in its REFTYPE; looking for "New Ref" alone would find that and fail.
    EXPECT_FALSE(contains(with_deduction, "New Ref</BILLTYPE>"));
}

TEST(PurchaseVoucherXml, WhatIsLeftOutAndWhen) {
    // TDS without its ledger's details: no tax-object allocation, both bills still there.
    PurchaseVoucherSpec tds = with_tds(plain_purchase());
    // Dropping the ledger's details removes the tax allocation but not the deduction, so the -20
    // bill allocation must remain.
    tds.tds->info.reset();
    const std::string without_info = build_voucher_xml(tds);
    EXPECT_FALSE(contains(without_info, "TAXOBJECTALLOCATIONS.LIST"));
    EXPECT_TRUE(contains(without_info, "<AMOUNT>-20.00</AMOUNT></BILLALLOCATIONS.LIST>"));

    // A round-off that rounds to nothing writes no entry; the voucher still balances.
    PurchaseVoucherSpec tiny = plain_purchase();
    // 0.004 is 0.00 in paise. The supplier's total must use the rounded value as well, so it stays
    // at 1180.00 and nothing is missing once the entry is left out.
    tiny.round_off = PurchaseRoundOff{"Round Off", 0.004};
    const std::string tiny_xml = build_voucher_xml(tiny);
    EXPECT_FALSE(contains(tiny_xml, "Round Off"));
    EXPECT_TRUE(contains(tiny_xml, "<AMOUNT>1180.00</AMOUNT>"));
    expect_balanced_xml(tiny_xml);

    // One job: no multi-job flag or job list; the voucher job field and one cost centre per line.
    PurchaseVoucherSpec one_job = job_purchase();
    one_job.job_numbers = {"101/24-25"};
    // With no split given, the single job takes each expense line whole, which is why the cost
    // centre below shows the full -600.00.
    one_job.line_jobs = {};
    const std::string one = build_voucher_xml(one_job);
    // The flag and the list are recognised by the ids seen in the jobs golden, since fields with
    // ids have no readable name to search for.
    EXPECT_FALSE(contains(one, "_UDF_553649161"));
    EXPECT_FALSE(contains(one, "_UDF_788530187"));
    EXPECT_TRUE(contains(one, "<UDF:_UDF_788530156 DESC=\"\">101/24-25</UDF:_UDF_788530156>"));
    EXPECT_TRUE(contains(one, "<COSTCENTREALLOCATIONS.LIST><NAME>101/24-25</NAME><AMOUNT>-600.00"));

    // A blank cost category: no category block, even with jobs.
    PurchaseVoucherSpec no_category = job_purchase();
    // A category made of blanks counts as empty, so the test on it must look at the trimmed text
    // and not at its length.
    no_category.custom_fields.job_cost_category = "  ";
    EXPECT_FALSE(contains(build_voucher_xml(no_category), "CATEGORYALLOCATIONS.LIST"));

    // Accounting view: no rate even where the ledger's name carries one.
    PurchaseVoucherSpec named_rate = plain_purchase();
    // The ledger name offers an 18 per cent rate, so the missing element shows that the view
    // decides and not a lack of data.
    named_rate.gst_lines = {{"igst", "Input IGST 18%", 180.0}};
    EXPECT_FALSE(contains(build_voucher_xml(named_rate), "RATEOFINVOICETAX"));

    // Invoice view: no mailing name gives the ledger's name; no address lines, no list; a
    // taxable value of zero and a name without a rate give no rate block.
    PurchaseVoucherSpec bare = plain_purchase();
    bare.invoice_view = true;
    // With the only expense at zero there is no base to divide the 180 of tax by, and "Input IGST"
    // has no rate in its name. Both sources of a rate are gone, so the block must be missing.
    bare.expense_lines = {{"Rent", 0.0}};
    const std::string bare_xml = build_voucher_xml(bare);
    EXPECT_TRUE(contains(bare_xml, "<PARTYMAILINGNAME>Initech Supplies</PARTYMAILINGNAME>"));
    EXPECT_FALSE(contains(bare_xml, "ADDRESS.LIST"));
    EXPECT_FALSE(contains(bare_xml, "RATEOFINVOICETAX"));
    // No consignee was set on this spec, so none of its elements may appear, not even empty ones.
    EXPECT_FALSE(contains(bare_xml, "CONSIGNEE"));
}

TEST(PurchaseVoucherXml, GstLinesRoundedOnceKeepTheVoucherBalanced) {
    PurchaseVoucherSpec spec = plain_purchase();
    // Each 9.0045 is written as 9.00, so the supplier must get 100 + 9.00 + 9.00 = 118.00. Adding
    // first and rounding later would give 118.009, written as 118.01, and leave the voucher one
    // paisa out of balance.
    spec.gst_lines = {{"cgst", "Input CGST", 9.0045}, {"sgst", "Input SGST", 9.0045}};
    spec.expense_lines = {{"Rent", 100.0}};
    const std::string xml = build_voucher_xml(spec);
    expect_balanced_xml(xml);
    EXPECT_TRUE(contains(xml, "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>118.00</AMOUNT>")) << xml;

    const PurchaseAmounts amounts = purchase_amounts(
        {{"Rent", 1000.0}}, {{"cgst", "C", 90.0}, {"sgst", "S", 90.0}}, 0.40, 20.0);
    // The last two figures are the bill before the deduction, 1000 + 90 + 90 + 0.40 = 1180.40, and
    // the supplier's credit after it, 1180.40 - 20 = 1160.40.
    EXPECT_EQ(amounts, (PurchaseAmounts{1000.0, {90.0, 90.0}, 0.40, 20.0, 1180.40, 1160.40}));
    const PurchaseAmounts odd = purchase_amounts(
        {{"Rent", 100.0}}, {{"cgst", "C", 9.0045}, {"sgst", "S", 9.0045}}, 0.0, 0.0);
    // The rounded tax amounts are handed back with the totals, so the entries can be written from
    // the same figures that the supplier's sum was built on.
    EXPECT_EQ(odd.gst_lines, (std::vector<double>{9.0, 9.0}));
    EXPECT_EQ(odd.supplier, 118.0);
}

TEST(PurchaseVoucherXml, NumberFormsAndInferredRates) {
    // At most three decimals are kept and trailing zeros are cut: 12.3456 gives 12.346, and 0.0004
    // gives "0" with no point left over. The 100.0 case guards the zeros before the decimal point,
    // which must survive the trimming.
    const std::pair<double, std::string_view> trimmed[] = {
        {18.0, "18"},        {2.5, "2.5"}, {0.125, "0.125"}, {0.0004, "0"},
        {12.3456, "12.346"}, {0.0, "0"},   {100.0, "100"},   {0.5, "0.5"}};
    for (const auto& [value, text] : trimmed) {
        EXPECT_EQ(format_amount_trimmed(value), text) << value;
    }
    // An empty rate means that none could be worked out, which is different from a rate of zero.
    struct Rate {
        std::string_view ledger;
        double amount;
        double taxable;
        std::optional<double> rate;
    };
    // Without a rate in the name the rate is amount / taxable * 100, to two decimals: 0.49 on 1000
    // is 0.049 and becomes 0.05. A result very close to a usual rate snaps to it, so 8.99 becomes
    // 9, while 8.97 and 9.05 are too far off and stay. A taxable value of zero or below gives no
    // rate.
    const Rate rates[] = {
        {"Input CGST 9%", 1.0, 1000.0, 9.0},      // the name wins over the amounts
        {"Input CGST", 89.9, 1000.0, 9.0},        // 8.99 per cent
        {"Input CGST", 89.7, 1000.0, 8.97},       // 8.97 stays
        {"Input CGST", 90.5, 1000.0, 9.05},       // 9.05 stays
        {"Input CGST", 0.49, 1000.0, 0.05},       // 0.049 per cent
        {"Input CGST 9 %", 50.0, 1000.0, 5.0},    // a blank before "%": from the amounts
        {"Input CGST", 90.0, 0.0, std::nullopt},  // no taxable value
        {"Input CGST", 90.0, -10.0, std::nullopt},
    };
    for (const Rate& r : rates) {
        // The rates are compared exactly, with no tolerance, so the function has to return the
        // very double that the literal stands for and not a value with a stray fraction.
        EXPECT_EQ(gst_line_rate(r.ledger, r.amount, r.taxable), r.rate)
            << r.ledger << " " << r.amount;
    }
    PurchaseVoucherSpec zero = plain_purchase();
    // A minus sign in the text normally goes with ISDEEMEDPOSITIVE Yes, as on the -1000.00 line of
    // the golden. This line is the exception that shows the flag comes from comparing numbers and
    // not from looking at the text.
    zero.expense_lines = {{"Rent", -0.0}};
    // Negative zero is written "-0.00" and is not below zero.
    EXPECT_TRUE(contains(build_voucher_xml(zero),
                         "<LEDGERNAME>Rent</LEDGERNAME><ISDEEMEDPOSITIVE>No"
                         "</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER>"
                         "<AMOUNT>-0.00</AMOUNT>"));
}

}  // namespace
}  // namespace zorvane::payables
