// The payables' bill queries: the vouchers that settle one bill, every supplier's open bills
// and one supplier's payments on account, read from answers written here and asked of the
// double serving the payable bills company (Initech Supplies with INV-7 1180.00 open and
// INV-9 of 1000.00 paid 700.00 by the Payment PY-3, which holds 300.00 on account; the
// customer Globex Corp with its bill SI-1).
#include <gtest/gtest.h>

#include "src/payables/bill_vouchers.h"
#include "src/payables/payable_bills.h"
#include "records/reply_encoders.h"
#include "tests/fakes/fake_answer.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {
namespace {

// Loads the fixture afresh for each double. A failed load is reported by EXPECT, since ASSERT
// cannot be used in a function that returns a value, and the empty list then lets the caller's
// constructor finish.
std::vector<fakes::FakeCompany> bills_companies() {
    auto companies = fakes::load_fake_companies_file(fakes::payable_bills_company_fixture_path());
    // The streamed error() is evaluated only when the expectation fails, so it is not read from a
    // result that holds a value.
    EXPECT_TRUE(companies.has_value()) << companies.error();
    return companies.value_or(std::vector<fakes::FakeCompany>{});
}

// The base is built straight from the companies above, so a test gets the whole bills fixture by
// declaring one of these. The tests then use the base's connection, harness, model and call log.
struct BillsDouble : masters::MastersFakeTally {
    BillsDouble() : MastersFakeTally(bills_companies()) {}

    // Gives the requests in the order the fake holds them. A request without text becomes an empty
    // string instead of being skipped, so that texts[1] is still the second request.
    [[nodiscard]] std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : fake->requests()) {
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }
};

// Joins the records in the order given, which the ordering cases depend on. An empty list gives a
// COLLECTION with nothing in it, the answer of a company without matches.
std::string answer_of(const std::vector<std::string>& records) {
    std::string answer = "<ENVELOPE><BODY><DATA><COLLECTION>";
    for (const std::string& record : records) {
        answer += record;
    }
    return answer + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// The values go into the XML as they are, without escaping or trimming, so a case can pass padded
// names, odd letter case or an amount that is no number.
std::string allocation(std::string_view name, std::string_view type, std::string_view amount) {
    return "<BILLALLOCATIONS.LIST><NAME>" + std::string(name) + "</NAME><BILLTYPE>" +
           std::string(type) + "</BILLTYPE><AMOUNT>" + std::string(amount) +
           "</AMOUNT></BILLALLOCATIONS.LIST>";
}

// `bills` takes allocations already built by allocation(), joined with + when there are several,
// and they end up nested inside this entry. In these cases a payment's entry on the supplier is
// negative and a purchase's is positive.
std::string entry(std::string_view ledger, std::string_view amount, const std::string& bills = "") {
    return "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + std::string(ledger) + "</LEDGERNAME><AMOUNT>" +
           std::string(amount) + "</AMOUNT>" + bills + "</ALLLEDGERENTRIES.LIST>";
}

// An empty master_id leaves the MASTERID element out altogether, which is how the cases make a
// voucher without one. Otherwise the number is written with a blank on either side, so an expected
// "5" also shows that the reader trims it.
std::string voucher(std::string_view master_id, std::string_view date, std::string_view type,
                    const std::string& entries) {
    std::string text = "<VOUCHER REMOTEID=\"r" + std::string(master_id) + "\" VCHTYPE=\"" +
                       std::string(type) + "\"><DATE>" + std::string(date) + "</DATE>";
    text += "<VOUCHERTYPENAME>" + std::string(type) + "</VOUCHERTYPENAME>";
    if (!master_id.empty()) {
        text += "<MASTERID> " + std::string(master_id) + " </MASTERID>";
    }
    return text + entries + "</VOUCHER>";
}

// Each case feeds a complete answer to the reader without any connection, so only the matching,
// summing, rounding and ordering are under test here.
TEST(BillVouchers, AddTheAgstRefAllocationsToTheBillPerVoucher) {
    struct Case {
        std::string_view what;
        std::vector<std::string> vouchers;
        std::string_view bill;
        std::string expected;
    };
    // Amounts are summed per voucher, not per entry: 300 and 200 on two ledgers give one row of
    // 500. In the letter case example 25 and 20 match and make 45, while the 30 on "INV -12" stays
    // out because of its inner blank. With 399.994 beside an unreadable text the sum is 399.994 +
    // 0, rounded to 399.99.
    const Case cases[] = {
        {"two allocations on two entries of one voucher",
         {voucher("5", "20240601", "Payment",
                  entry("Initech", "-300.00", allocation("INV-12", "Agst Ref", "-300.00")) +
                      entry("Initech Branch", "-200.00", allocation("INV-12", "Agst Ref", "-200.00")) +
                      entry("HDFC Bank", "500.00"))},
         "INV-12",
         R"([{"date":"20240601","voucherType":"Payment","masterId":"5","amount":500.0}])"},
        {"New Ref and On Account settle nothing",
         {voucher("6", "20240510", "Purchase",
                  entry("Initech", "1000.00", allocation("INV-12", "New Ref", "1000.00"))),
          voucher("7", "20240602", "Payment",
                  entry("Initech", "-50.00", allocation("INV-12", "On Account", "-50.00")))},
         "INV-12", "[]"},
        {"letter case and surrounding blanks aside, inner blanks count",
         {voucher("8", "20240603", "Payment",
                  entry("Initech", "-75.00",
                        allocation(" inv-12 ", "agst ref", "-25.00") +
                            allocation("INV -12", "Agst Ref", "-30.00") +
                            allocation("INV-12", "AGST REF", "-20.00")))},
         "  INV-12 ", R"([{"date":"20240603","voucherType":"Payment","masterId":"8","amount":45.0}])"},
        {"absolute amounts; a text that is no number counts 0; cents rounded",
         {voucher("9", "20240604", "Debit Note",
                  entry("Initech", "-400.00",
                        allocation("INV-12", "Agst Ref", "399.994") +
                            allocation("INV-12", "Agst Ref", "₹ 1,000.00")))},
         "INV-12",
         R"([{"date":"20240604","voucherType":"Debit Note","masterId":"9","amount":399.99}])"},
        {"a voucher whose only allocations are unreadable gives no row",
         {voucher("10", "20240605", "Payment",
                  entry("Initech", "-1.00", allocation("INV-12", "Agst Ref", "abc")))},
         "INV-12", "[]"},
        {"date order, one date keeping the answer's order, no MasterID as null",
         {voucher("11", "20240620", "Payment",
                  entry("Initech", "-1.00", allocation("INV-12", "Agst Ref", "-1.00"))),
          voucher("", "20240610", "Journal",
                  entry("Initech", "-2.00", allocation("INV-12", "Agst Ref", "-2.00"))),
          voucher("12", "20240610", "Payment",
                  entry("Initech", "-3.00", allocation("INV-12", "Agst Ref", "-3.00")))},
         "INV-12",
         R"([{"date":"20240610","voucherType":"Journal","masterId":null,"amount":2.0},)"
         R"({"date":"20240610","voucherType":"Payment","masterId":"12","amount":3.0},)"
         R"({"date":"20240620","voucherType":"Payment","masterId":"11","amount":1.0}])"},
    };
    // EXPECT keeps the loop going after a failed case, and the streamed text tells which one
    // failed. Comparing the encoded reply also checks the field names, their order and null
    // against a missing value.
    for (const Case& item : cases) {
        EXPECT_EQ(records::encode_reply(read_bill_vouchers(answer_of(item.vouchers), item.bill)), item.expected)
            << item.what;
    }
}

// Runs the same reading through a connection, to check the request that is sent as well as the
// rows that come back.
TEST(BillVouchers, AskForTheVouchersOnThePartysLedger) {
    BillsDouble tally;
    // The bill is asked for as " inv-9 " and still finds INV-9. The row shows the 700.00 allocated
    // to that bill, not the payment's full 1000.00.
    const auto payments = fetch_bill_vouchers(tally.connection("ACME Traders"), "ACME Traders",
                                              "Initech Supplies", " inv-9 ", tally.harness.runtime);
    ASSERT_TRUE(payments.has_value()) << payments.error();
    EXPECT_EQ(records::encode_reply(*payments),
              R"([{"date":"20240601","voucherType":"Payment","masterId":"72","amount":700.0}])");
    // The party's name carries double quotes here, while the request puts the name between double
    // quotes itself. The request text checked below shows what is left of it.
    const auto none = fetch_bill_vouchers(tally.connection("ACME Traders"), "ACME Traders",
                                          "Initech \"Supplies\"", "INV-7", tally.harness.runtime);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->empty()) << "the purchase opened INV-7; nothing settles it";
    // Taken after both fetches, each of which sends one request, so index 0 belongs to INV-9 and
    // index 1 to INV-7. The size is asserted first because the checks below index into the list.
    const auto texts = tally.request_texts();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_NE(texts[0].find("<ID>PayableBillVouchers</ID>"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("<FETCH>Date, VoucherTypeName, MasterID, AllLedgerEntries.LedgerName, "
                            "AllLedgerEntries.BillAllocations.Name, "
                            "AllLedgerEntries.BillAllocations.BillType, "
                            "AllLedgerEntries.BillAllocations.Amount</FETCH>"),
              std::string::npos);
    EXPECT_NE(texts[1].find("NAME=\"PayableBillVouchersLed\">$LedgerName = \"Initech Supplies\""),
              std::string::npos)
        << "the double quotes are removed: " << texts[1];
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
    // Both fetches must reach the double as plain exports, with no other call before, between or
    // after them.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>(2, "export post_xml")));
}

// An empty parent drops the PARENT element, but an empty date still writes an empty BILLDATE.
// Nothing is escaped, so a caller writes an ampersand as &amp; itself.
std::string bill(std::string_view name, std::string_view parent, std::string_view date,
                 std::string_view closing) {
    std::string text = "<BILL NAME=\"" + std::string(name) + "\" RESERVEDNAME=\"\">";
    if (!parent.empty()) {
        text += "<PARENT>" + std::string(parent) + "</PARENT>";
    }
    return text + "<BILLDATE>" + std::string(date) + "</BILLDATE><CLOSINGBALANCE>" +
           std::string(closing) + "</CLOSINGBALANCE></BILL>";
}

// The last field of a ledger is the bill-wise flag: Sharma Traders sits in the same group as
// Initech Supplies and differs only there, which is enough to keep its bill out. The other ledgers
// try a subgroup, a group name in another letter case, a customer and an expense.
masters::MasterLookup supplier_lookup() {
    masters::MasterLookup lookup;
    lookup.ledgers = {
        {"Initech Supplies", "Sundry Creditors", "", true},
        {"Sharma Traders", "Sundry Creditors", "", false},
        {"Globex Corp", "Sundry Debtors", "", true},
        {"Contractor & Sons", "Contractors", "", true},
        {"acme Hardware", "sundry creditors", "", true},
        {"Rent", "Indirect Expenses", "", true},
    };
    // The keys are in lower case while the parents keep their own spelling, so a walk up the
    // groups has to fold each name before looking it up. Contractor & Sons counts as a supplier
    // this way: Contractors leads to Sundry Creditors in one step.
    lookup.group_parents = {{"contractors", "Sundry Creditors"},
                            {"sundry creditors", "Current Liabilities"},
                            {"sundry debtors", "Current Assets"},
                            {"indirect expenses", "\x04 Primary"}};
    return lookup;
}

TEST(OpenPayables, KeepTheBillsOfBillWiseCreditorsThatAreStillOpen) {
    // Left out are INV-3, whose 0.004 rounds to nothing, INV-5 with an unreadable balance, INV-6
    // without a parent, the bill without a name, and the bills of Sharma Traders, Globex Corp,
    // Rent and the unknown Nobody. INV-7 names its supplier with blanks and other letter case and
    // must still join INV-9 under the ledger's own spelling.
    const std::string answer = answer_of({
        bill("INV-9", "Initech Supplies", "20240520", "300.00"),
        bill("INV-7", " initech SUPPLIES ", "20240510", "1180.00"),
        bill("INV-3", "Initech Supplies", "20240510", "0.004"),
        bill("INV-4", "Initech Supplies", "20240510", "-0.006"),
        bill("ADV-1", "Initech Supplies", "20240505", "-250.00"),
        bill("INV-5", "Initech Supplies", "20240510", "abc"),
        bill("INV-6", "", "20240510", "10.00"),
        "<BILL RESERVEDNAME=\"\"><PARENT>Initech Supplies</PARENT><CLOSINGBALANCE>9.00</CLOSINGBALANCE></BILL>",
        bill("ST-1", "Sharma Traders", "20240401", "500.00"),
        bill("SI-1", "Globex Corp", "20240515", "-590.00"),
        bill("R-1", "Rent", "20240515", "10.00"),
        bill("X-1", "Nobody", "20240515", "10.00"),
        bill("C-1", "Contractor &amp; Sons", "", "99.995"),
        bill("H-2", "acme Hardware", "20240402", "5.00"),
        bill("H-1", "acme Hardware", "20240402", "6.00"),
    });
    // Suppliers are ordered without regard to letter case, or "acme Hardware" would come after the
    // capitals. Bills go by date and then by name, so H-1 precedes H-2 although the answer had
    // them the other way round. Outstanding amounts are absolute and rounded: -250.00 becomes
    // 250.0, -0.006 becomes 0.01 and 99.995 becomes 100.0. C-1 keeps its empty date.
    EXPECT_EQ(records::encode_reply(read_open_payables(answer, supplier_lookup())),
              R"([{"supplier":"acme Hardware","bills":[{"name":"H-1","date":"20240402","outstanding":6.0},)"
              R"({"name":"H-2","date":"20240402","outstanding":5.0}]},)"
              R"({"supplier":"Contractor & Sons","bills":[{"name":"C-1","date":"","outstanding":100.0}]},)"
              R"({"supplier":"Initech Supplies","bills":[)"
              R"({"name":"ADV-1","date":"20240505","outstanding":250.0},)"
              R"({"name":"INV-4","date":"20240510","outstanding":0.01},)"
              R"({"name":"INV-7","date":"20240510","outstanding":1180.0},)"
              R"({"name":"INV-9","date":"20240520","outstanding":300.0}]}])");
    EXPECT_EQ(records::encode_reply(read_open_payables(answer_of({}), supplier_lookup())), "[]");
}

// The bills alone don't tell who is a supplier, so the ledgers and the groups are read first and
// the bills last. The customer's bill SI-1 must not appear in the result.
TEST(OpenPayables, AskForTheLedgersTheGroupsAndEveryBill) {
    BillsDouble tally;
    const auto open = tally_open_payables_blocking(tally.connection("ACME Traders"), "ACME Traders",
                                                   tally.harness.runtime);
    ASSERT_TRUE(open.has_value()) << open.error();
    EXPECT_EQ(records::encode_reply(*open),
              R"([{"supplier":"Initech Supplies","bills":[)"
              R"({"name":"INV-7","date":"20240510","outstanding":1180.0},)"
              R"({"name":"INV-9","date":"20240520","outstanding":300.0}]}])");
    const auto texts = tally.request_texts();
    ASSERT_EQ(texts.size(), 3U);
    EXPECT_NE(texts[0].find("<ID>PayableLedgers</ID>"), std::string::npos);
    EXPECT_NE(texts[1].find("<ID>PayableGroups</ID>"), std::string::npos);
    // The text is matched up to the closing COLLECTION tag, which shows that the request has no
    // filter inside the collection: all bills are fetched, and the suppliers' are picked out
    // afterwards.
    EXPECT_NE(texts[2].find("<COLLECTION NAME=\"OpenPayableBills\" ISMODIFY=\"No\"><TYPE>Bills</TYPE>"
                            "<FETCH>Name, Parent, BillDate, ClosingBalance</FETCH></COLLECTION>"),
              std::string::npos)
        << texts[2];
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST(OpenPayables, AFailedRequestIsTheAnswer) {
    BillsDouble tally;
    // Scripted before the call, so the first request, the one for the ledgers, gets the 503.
    tally.fake->script(fakes::FakeAnswer::text("busy", 503));
    const auto open = tally_open_payables_blocking(tally.connection("ACME Traders"), "ACME Traders",
                                                   tally.harness.runtime);
    ASSERT_FALSE(open.has_value());
    EXPECT_NE(open.error().find("503"), std::string::npos) << open.error();
    // A count of one also shows that the failed request is not sent again.
    EXPECT_EQ(tally.request_texts().size(), 1U) << "nothing more after the ledgers failed";
}

TEST(OnAccountVouchers, TheAmountPaidToTheSupplierWithoutABill) {
    struct Case {
        std::string_view what;
        std::vector<std::string> vouchers;
        std::string expected;
    };
    // Builds the expected reply for one row. The guid, number and narration are null because
    // voucher() writes none of them; the REMOTEID it does write must not be taken for the guid.
    const auto one = [](std::string_view master_id, std::string_view amount) {
        return R"([{"masterId":")" + std::string(master_id) +
               R"(","guid":null,"date":"20240601","voucherType":"Payment","voucherNumber":null,)"
               R"("narration":null,"onAccount":)" + std::string(amount) + "}]";
    };
    // In the first case 700 of the 1000 is against INV-9, which leaves 300, and the allocation
    // type matches in any letter case. In the journal the first debit of 10 is wholly against
    // INV-7, so the result is nothing, even though the second debit of 20 has no allocations. The
    // limit is tested before rounding: 0.005 is dropped and 0.006 becomes 0.01.
    const Case cases[] = {
        {"300 on account beside 700 against a bill",
         {voucher("1", "20240601", "Payment",
                  entry("Initech Supplies", "-1000.00",
                        allocation("INV-9", "Agst Ref", "-700.00") +
                            allocation("On Account", "on account", "-300.00")) +
                      entry("HDFC Bank", "1000.00"))},
         one("1", "300.0")},
        {"no allocations: the whole entry",
         {voucher("2", "20240601", "Payment",
                  entry("HDFC Bank", "-5.00") + entry("INITECH SUPPLIES", "-450.50") +
                      entry("HDFC Bank", "455.50"))},
         one("2", "450.5")},
        {"a credit to the supplier, as a purchase makes, is not a payment",
         {voucher("3", "20240601", "Purchase",
                  entry("Initech Supplies", "1180.00", allocation("INV-7", "New Ref", "1180.00")) +
                      entry("Purchases", "-1180.00"))},
         "[]"},
        {"only the first debit entry on the supplier counts",
         {voucher("4", "20240601", "Journal",
                  entry("Initech Supplies", "-10.00", allocation("INV-7", "Agst Ref", "-10.00")) +
                      entry("Initech Supplies", "-20.00") + entry("Rent", "30.00"))},
         "[]"},
        {"0.005 or less is nothing; above rounds to cents",
         {voucher("5", "20240601", "Payment",
                  entry("Initech Supplies", "-0.005") + entry("HDFC Bank", "0.005")),
          voucher("6", "20240601", "Payment",
                  entry("Initech Supplies", "-0.006") + entry("HDFC Bank", "0.006"))},
         one("6", "0.01")},
        {"another supplier, a name only alike, or a voucher without MasterID",
         {voucher("7", "20240601", "Payment",
                  entry("Initech Supplies Ltd", "-10.00") + entry("HDFC Bank", "10.00")),
          voucher("", "20240601", "Payment",
                  entry("Initech Supplies", "-10.00") + entry("HDFC Bank", "10.00"))},
         "[]"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(records::encode_reply(read_on_account_vouchers(answer_of(item.vouchers), "Initech Supplies")),
                  item.expected)
            << item.what;
    }
    // Two vouchers share the later date, to check that sorting by date leaves them in the answer's
    // order: 8 stays before 10, and 9 moves to the front.
    const std::string ordered = answer_of(
        {voucher("8", "20240620", "Payment", entry("Initech Supplies", "-1.00")),
         voucher("9", "20240610", "Payment", entry("Initech Supplies", "-2.00")),
         voucher("10", "20240620", "Payment", entry("Initech Supplies", "-3.00"))});
    std::vector<std::string> ids;
    for (const OnAccountVoucher& found : read_on_account_vouchers(ordered, "Initech Supplies")) {
        ids.push_back(found.master_id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"9", "8", "10"}));
}

// The supplier is given in lower case and must still match the fixture's ledger. Of the payment's
// 1000.00 only the 300.00 outside INV-9 comes back, this time with the guid, number and narration
// filled in.
TEST(OnAccountVouchers, AskForTheVouchersOnTheSupplier) {
    BillsDouble tally;
    const auto vouchers = tally_supplier_on_account_blocking(
        tally.connection("ACME Traders"), "ACME Traders", "initech supplies", tally.harness.runtime);
    ASSERT_TRUE(vouchers.has_value()) << vouchers.error();
    EXPECT_EQ(records::encode_reply(*vouchers),
              R"([{"masterId":"72","guid":"fake-voucher-72","date":"20240601","voucherType":"Payment",)"
              R"("voucherNumber":"PY-3","narration":"Part of INV-9, the rest ahead","onAccount":300.0}])");
    const auto quoted = tally_supplier_on_account_blocking(
        tally.connection("ACME Traders"), "ACME Traders", "Globex \"Corp\"", tally.harness.runtime);
    ASSERT_TRUE(quoted.has_value()) << quoted.error();
    EXPECT_TRUE(quoted->empty()) << "a name with double quotes is asked for without them but compared as given";
    const auto texts = tally.request_texts();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_NE(texts[0].find("<ID>SupplierOnAccount</ID>"), std::string::npos);
    EXPECT_NE(texts[0].find("<FILTER>SupplierOnAccountTouches</FILTER>"), std::string::npos);
    // The closing tag right after the name shows that the filter ends there, with both inner
    // quotes gone.
    EXPECT_NE(texts[1].find("$LedgerName = \"Globex Corp\"</SYSTEM>"), std::string::npos) << texts[1];
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

}  // namespace
}  // namespace zorvane::payables
