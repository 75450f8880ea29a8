// Which bills a payment settles, and the Payment envelope that carries them.
#include "src/posting/payment_allocations.h"

#include <gtest/gtest.h>

#include "src/posting/payment_voucher_xml.h"

namespace zorvane::posting {
namespace {

// The bills share one date, so the order of the list stands for oldest first in the cases below.
std::vector<OpenBill> bills(std::initializer_list<std::pair<const char*, double>> list) {
    std::vector<OpenBill> made;
    for (const auto& [name, outstanding] : list) {
        made.push_back(OpenBill{name, "20240501", outstanding});
    }
    return made;
}

PaymentAllocation against(const char* name, double amount) {
    return PaymentAllocation{name, "Agst Ref", amount};
}

PaymentAllocation on_account(double amount) {
    return PaymentAllocation{"On Account", "On Account", amount};
}

TEST(PaymentAllocations, PlansFollowTheOrderOfAttempts) {
    struct Case {
        const char* what;
        std::vector<OpenBill> open;
        double amount;
        BillPlan expected;
    };
    // Allocations follow the payment, not the bills. For 501.50 against 300.00 and 200.00 the sum
    // is 1.50 off, within 2.00, so A gets 300.00 and B the remaining 201.50. In the rounding case
    // both parts round up: 400.125 becomes 400.13, and 1000 less 400.125 is 599.875, which becomes
    // 599.88, so the remainder is not taken from the rounded allocation.
    const Case cases[] = {
        {"one bill within 1.00 of the payment", bills({{"INV-7", 1000.0}, {"INV-9", 500.0}}), 500.40,
         {{against("INV-9", 500.40)}, bills({{"INV-7", 1000.0}})}},
        {"exactly 1.00 away still counts", bills({{"A", 101.0}}), 100.0,
         {{against("A", 100.0)}, {}}},
        {"the oldest two within 2.00, the last taking the rest",
         bills({{"A", 300.0}, {"B", 200.0}, {"C", 100.0}}), 501.50,
         {{against("A", 300.0), against("B", 201.50)}, bills({{"C", 100.0}})}},
        {"three bills within 3.00", bills({{"A", 100.0}, {"B", 100.0}, {"C", 100.0}, {"D", 5.0}}),
         302.90, {{against("A", 100.0), against("B", 100.0), against("C", 102.90)}, bills({{"D", 5.0}})}},
        {"the sum passes the payment: no pick, the first bill is not above it: on account",
         bills({{"A", 300.0}, {"B", 200.0}}), 700.0,
         {{on_account(700.0)}, bills({{"A", 300.0}, {"B", 200.0}})}},
        {"a first bill larger than the payment is paid in part",
         bills({{"A", 1000.0}}), 400.0, {{against("A", 400.0)}, bills({{"A", 600.0}})}},
        {"a part payment rounds half away from zero",
         bills({{"A", 1000.0}}), 400.125, {{against("A", 400.13)}, bills({{"A", 599.88}})}},
        {"no bills at all: on account", {}, 250.0, {{on_account(250.0)}, {}}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(plan_payment_allocations(item.open, item.amount), item.expected) << item.what;
    }
}

// The remaining bills of one plan are the open bills of the next. After 400.00 the bill stays with
// 600.00 outstanding; the second payment matches that exactly and takes it off the list.
TEST(PaymentAllocations, APartPaymentThenTheRestSettlesTheBill) {
    const BillPlan first = plan_payment_allocations(bills({{"A", 1000.0}}), 400.0);
    const BillPlan second = plan_payment_allocations(first.remaining, 600.0);
    EXPECT_EQ(second.allocations, std::vector<PaymentAllocation>{against("A", 600.0)});
    EXPECT_TRUE(second.remaining.empty());
}

TEST(PaymentAllocations, AgainstTextsNameTheSettledBills) {
    EXPECT_EQ(format_against_bills({against("INV-7", 1000.0), against("INV-9", 250.0)}),
              "against INV-7 (1000.00), INV-9 (250.00)");
    // An on account allocation settles no named bill, so the collected list leaves it out; with
    // nothing else in the plan the text is just "on account".
    EXPECT_EQ(format_against_bills({on_account(5.0)}), "on account");
    EXPECT_EQ(collect_agst_ref_bills({on_account(5.0), against("X", 0.5)}),
              std::vector<std::string>{"X (0.50)"});
}

TEST(PaymentVoucherXml, TheEnvelopeIsWrittenExactly) {
    const PaymentVoucher voucher{"A&B Co",
                                 "20240501",
                                 "VRL-240501-row1",
                                 "HDFC Bank",
                                 "Initech <Supplies>",
                                 1234.5,
                                 "NEFT A&B",
                                 {against("INV-7", 1000.0), PaymentAllocation{"On Account", "On Account", 234.5}}};
    // Party and bank line cancel out: -1234.50 for the party's debit, 1234.50 for the bank. The
    // bill allocations take the sign of the party line and add up to it, here -1000.00 and
    // -234.50.
    EXPECT_EQ(
        payment_voucher_xml(voucher),
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
        "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME><STATICVARIABLES><SVCURRENTCOMPANY>A&amp;B Co"
        "</SVCURRENTCOMPANY></STATICVARIABLES></REQUESTDESC><REQUESTDATA><TALLYMESSAGE "
        "xmlns:UDF=\"TallyUDF\"><VOUCHER VCHTYPE=\"Payment\" ACTION=\"Create\" OBJVIEW=\"Accounting "
        "Voucher View\"><DATE>20240501</DATE><EFFECTIVEDATE>20240501</EFFECTIVEDATE><VOUCHERTYPENAME>"
        "Payment</VOUCHERTYPENAME><VOUCHERNUMBER>VRL-240501-row1</VOUCHERNUMBER><PARTYLEDGERNAME>"
        "Initech &lt;Supplies&gt;</PARTYLEDGERNAME><NARRATION>NEFT A&amp;B</NARRATION>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Initech &lt;Supplies&gt;</LEDGERNAME><ISDEEMEDPOSITIVE>Yes"
        "</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1234.50</AMOUNT>"
        "<BILLALLOCATIONS.LIST><NAME>INV-7</NAME><BILLTYPE>Agst Ref</BILLTYPE><AMOUNT>-1000.00</AMOUNT>"
        "</BILLALLOCATIONS.LIST><BILLALLOCATIONS.LIST><NAME>On Account</NAME><BILLTYPE>On Account"
        "</BILLTYPE><AMOUNT>-234.50</AMOUNT></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>HDFC Bank</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
        "<ISPARTYLEDGER>No</ISPARTYLEDGER><AMOUNT>1234.50</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>"
        "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
}

TEST(PaymentVoucherXml, NoCompanyAndNoNarrationStillWriteTheirElements) {
    // A company of blanks counts as none and writes no SVCURRENTCOMPANY. The amount has eight
    // significant digits, so formatting with a stream's default six would lose the cents.
    const std::string xml = payment_voucher_xml(
        PaymentVoucher{"  ", "20240501", "V", "Bank", "Party", 200000.01, "", {on_account(200000.01)}});
    EXPECT_NE(xml.find("<STATICVARIABLES></STATICVARIABLES>"), std::string::npos);
    EXPECT_NE(xml.find("<NARRATION></NARRATION>"), std::string::npos);
    EXPECT_NE(xml.find("<AMOUNT>-200000.01</AMOUNT>"), std::string::npos);
    EXPECT_NE(xml.find("<AMOUNT>200000.01</AMOUNT>"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::posting
