// The voucher search: its readers on answers written by hand, the FindVouchers request byte
// for byte, the checks that keep a search bounded, the local filters, order and limit, and
// whole searches against the double.
#include "src/masters/voucher_search.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

// find_xml_tag_text returns the trimmed, decoded text of the first element with exactly the given
// name, and nothing when the element is blank, has no closing tag or breaks off inside its opening
// tag. Numeric references are left as they stand here.
TEST(VoucherSearchReaders, TagTextTakesTheExactTagAndDecodesFiveEntitiesInOrder) {
    struct Case {
        std::string_view text;
        std::string_view tag;
        std::optional<std::string> expected;
    };
    // "DATEX" begins with the asked name but is another tag, so it is passed over. The ampersand
    // entity is decoded last: "&amp;lt;" ends as "&lt;", where decoding it first would go on to
    // produce a bare angle bracket.
    const Case cases[] = {
        {"<DATEX>1</DATEX><DATE TYPE=\"Date\"> 20240601 </DATE>", "DATE", "20240601"},
        {"<NAME>A &amp;lt; B &quot;C&quot; &apos;D&apos; &#65;</NAME>", "NAME",
         "A &lt; B \"C\" 'D' &#65;"},
        {"<NAME>&lt;&amp;gt;</NAME>", "NAME", "<&gt;"},
        {"<NAME>  </NAME>", "NAME", std::nullopt},
        {"<NAME>open", "NAME", std::nullopt},
        {"<NAME", "NAME", std::nullopt},
        {"<NAME/><NAME>x</NAME>", "NAME", "x"},  // "<NAME/" is no match; the search goes on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_xml_tag_text(c.text, c.tag), c.expected) << c.text;
    }
    // Unlike the tag search above, this decodes numeric references too, even number 4, a control
    // character that XML 1.0 does not allow.
    EXPECT_EQ(trimmed_xml_text(" Caf&#233; &#4;"), "Café \x04");
    EXPECT_EQ(read_amount_tag("<AMOUNT> -1234.5678 </AMOUNT>"), -1234.5678);
    // An amount must be a plain number in full: a foreign currency expression, "inf" and a missing
    // tag all read as 0 instead of failing.
    EXPECT_EQ(read_amount_tag("<AMOUNT>-$ 10.00 @ ₹ 80/$</AMOUNT>"), 0.0);
    EXPECT_EQ(read_amount_tag("<AMOUNT>inf</AMOUNT>"), 0.0);
    EXPECT_EQ(read_amount_tag("<X/>"), 0.0);
}

TEST(VoucherSearchReaders, AVoucherItsEntriesAndTheirBills) {
    // The element mixes the cases that matter: nested names and a narration that must not be taken
    // for the voucher's own, a padded and a mistyped flag, a bill without a name, a bill without a
    // type, and an entry without a ledger, which gives no line.
    const std::string element =
        "<VOUCHER VCHTYPE=\"Purchase\"><DATE>20240601</DATE><VOUCHERTYPENAME>Purchase"
        "</VOUCHERTYPENAME><REFERENCE>INV-7</REFERENCE><PARTYLEDGERNAME> Caf&#233; &amp; Co "
        "</PARTYLEDGERNAME><MASTERID> 9</MASTERID><ISCANCELLED> Yes </ISCANCELLED><ISOPTIONAL>"
        "Yes.</ISOPTIONAL>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Caf&#233; &amp; Co</LEDGERNAME><AMOUNT>-1234.5678"
        "</AMOUNT><NARRATION>not the voucher's</NARRATION><BILLALLOCATIONS.LIST><NAME>INV-7</NAME>"
        "<BILLTYPE>New Ref</BILLTYPE><AMOUNT>-2500.456</AMOUNT></BILLALLOCATIONS.LIST>"
        "<BILLALLOCATIONS.LIST><BILLTYPE>On Account</BILLTYPE></BILLALLOCATIONS.LIST>"
        "<BILLALLOCATIONS.LIST><NAME>X</NAME></BILLALLOCATIONS.LIST></ALLLEDGERENTRIES.LIST>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Purchases</LEDGERNAME></ALLLEDGERENTRIES.LIST>"
        "<ALLLEDGERENTRIES.LIST><AMOUNT>5</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
    const FoundVoucher voucher = read_voucher_summary(element);
    EXPECT_EQ(voucher.date, "20240601");
    EXPECT_EQ(voucher.voucher_type, "Purchase");
    EXPECT_EQ(voucher.voucher_number, std::nullopt);
    EXPECT_EQ(voucher.reference, "INV-7");
    EXPECT_EQ(voucher.narration, std::nullopt);  // only the head counts
    EXPECT_EQ(voucher.party_ledger, "Café & Co");
    EXPECT_EQ(voucher.master_id, "9");
    // A flag is trimmed and then compared as a whole: " Yes " counts, "Yes." does not.
    EXPECT_TRUE(voucher.cancelled);
    EXPECT_FALSE(voucher.optional);
    ASSERT_EQ(voucher.lines.size(), 2U);
    // -1234.5678 is below zero, so a debit, kept as a magnitude rounded to two decimals: 1234.57.
    // The bill's -2500.456 likewise becomes 2500.46. The On Account allocation has no name and is
    // left out, while X stays with an empty type and a zero amount.
    EXPECT_EQ(voucher.lines[0],
              (FoundVoucherLine{"Café & Co", 1234.57, "debit",
                                {{"INV-7", "New Ref", 2500.46}, {"X", "", 0.0}}}));
    // A missing amount reads as 0, and zero counts as a credit here, unlike in the transaction
    // rows, where a zero net counts as a debit.
    EXPECT_EQ(voucher.lines[1], (FoundVoucherLine{"Purchases", 0.0, "credit", {}}));

    // Absent fields stay unset, apart from date and type, which are empty strings. "1" does not
    // switch the optional flag on.
    const FoundVoucher empty = read_voucher_summary("<VOUCHER X=\"1\"><ISOPTIONAL>1</ISOPTIONAL></VOUCHER>");
    EXPECT_EQ(empty, (FoundVoucher{"", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, false, false, {}}));
    // TallyPrime's second optional flag counts as well.
    EXPECT_TRUE(read_voucher_summary("<VOUCHER X=\"1\"><ISOPTIONAL>No</ISOPTIONAL>"
                                     "<VCHSTATUSISOPTIONAL>Yes</VCHSTATUSISOPTIONAL></VOUCHER>")
                    .optional);
    EXPECT_EQ(lowercase_voucher_types(std::vector<std::string>{" Payment ", "", "  ", "JOURNAL"}),
              (std::vector<std::string>{"payment", "journal"}));
    EXPECT_TRUE(lowercase_voucher_types(std::nullopt).empty());
    EXPECT_EQ(format_tally_date(std::chrono::year{2024} / std::chrono::April / 1), "01-Apr-2024");
    // The shape of eight digits is checked but not the calendar, so 30 February passes and is
    // turned round to day-month-year.
    EXPECT_EQ(parse_find_date(" 20240230 "), "30-02-2024");
    EXPECT_EQ(parse_find_date("2024-04-01").error(), "Date must be YYYYMMDD: 2024-04-01");
}

// Runs searches against a fake TallyPrime of its own. Given companies, the fake answers from their
// data; given a string, its first reply is that text, and later requests are again answered from
// the data.
struct Search {
    explicit Search(std::vector<fakes::FakeCompany> companies = small_companies())
        : tally(std::move(companies)) {}

    // The first request gets the VOUCHER elements of `answer` instead of the double's own, in
    // the collection envelope TallyPrime answers them in.
    explicit Search(std::string answer) {
        if (!answer.starts_with("<ENVELOPE")) {
            answer = "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC>"
                     "</DESC><DATA><COLLECTION>" +
                     answer + "</COLLECTION></DATA></BODY></ENVELOPE>";
        }
        tally.fake->script(fakes::FakeAnswer::text(std::move(answer)));
    }

    std::expected<FindVouchersResult, std::string> run(FindVouchersInput input) {
        input.company = "ACME Traders";
        return find_vouchers_request(tally.connection("ACME Traders"), input,
                                     tally.harness.runtime);
    }

    // A request that was never sent or has no text gives an empty string, so a test that expected
    // one sees a mismatch and not a read out of bounds.
    std::string request(std::size_t index = 0) const {
        const auto requests = tally.fake->requests();
        return index < requests.size() ? requests[index].text.value_or("") : "";
    }

    MastersFakeTally tally;
};

FindVouchersInput period(std::string from = "20240401", std::string to = "20240630") {
    FindVouchersInput input;
    input.from = std::move(from);
    input.to = std::move(to);
    return input;
}

FindVouchersInput of_ledger(std::string ledger) {
    FindVouchersInput input;
    input.ledger = std::move(ledger);
    return input;
}

TEST(VoucherSearch, TheRequestByteForByte) {
    Search search;
    // The blanks around both dates are trimmed. With both bounds given they go into SVFROMDATE and
    // SVTODATE, written as 01-Apr-2024, and the request carries no date formula.
    FindVouchersInput input = period(" 20240401", "20240630 ");
    // Quotes are removed because they delimit the text inside the formula; what remains is escaped
    // for XML, giving "INV 7 &amp; &lt;x&gt;". Without a ledger, TallyPrime itself filters on
    // reference or voucher number.
    input.reference = " INV \"7\" & <x> ";
    ASSERT_TRUE(search.run(input).has_value());
    EXPECT_EQ(
        search.request(),
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection"
        "</TYPE><ID>FindVouchers</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>"
        "$$SysName:XML</SVEXPORTFORMAT><SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"
        "<SVFROMDATE TYPE=\"Date\">01-Apr-2024</SVFROMDATE><SVTODATE TYPE=\"Date\">30-Jun-2024"
        "</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"FindVouchers\" "
        "ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>Date, VoucherTypeName, VoucherNumber, "
        "Reference, ReferenceDate, Narration, MasterID, IsCancelled, IsOptional, PartyLedgerName, "
        "AllLedgerEntries.LedgerName, AllLedgerEntries.Amount, AllLedgerEntries.BillAllocations.Name, "
        "AllLedgerEntries.BillAllocations.BillType, AllLedgerEntries.BillAllocations.Amount</FETCH>"
        "<FILTER>FindVouchersRef</FILTER></COLLECTION><SYSTEM TYPE=\"Formulae\" "
        "NAME=\"FindVouchersRef\">$Reference CONTAINS \"INV 7 &amp; &lt;x&gt;\" OR $VoucherNumber "
        "CONTAINS \"INV 7 &amp; &lt;x&gt;\"</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");

    Search ledger_and_from;
    FindVouchersInput sharma = of_ledger("Sharma \"Traders\" & Co");
    // With a single bound there is no full period to set, so the date becomes a filter formula in
    // day-month-year form instead, next to the one that picks vouchers touching the ledger.
    sharma.from = "20240401";
    sharma.reference = "INV";
    ASSERT_TRUE(ledger_and_from.run(sharma).has_value());
    const std::string request = ledger_and_from.request();
    EXPECT_NE(request.find("</STATICVARIABLES>"), std::string::npos);
    EXPECT_EQ(request.find("SVFROMDATE"), std::string::npos);
    EXPECT_NE(request.find("<FILTER>FindVouchersTouches, FindVouchersDates</FILTER></COLLECTION>"
                           "<SYSTEM TYPE=\"Formulae\" NAME=\"FindVouchersTouches\">$$FilterCount:"
                           "LedgerEntries:FindVouchersLed &gt; 0</SYSTEM><SYSTEM TYPE=\"Formulae\" "
                           "NAME=\"FindVouchersLed\">$LedgerName = \"Sharma Traders &amp; Co\"</SYSTEM>"
                           "<SYSTEM TYPE=\"Formulae\" NAME=\"FindVouchersDates\">$Date &gt;= $$Date:"
                           "\"01-04-2024\"</SYSTEM></TDLMESSAGE>"),
              std::string::npos)
        << request;
    // With a ledger, the reference is matched here only.
    EXPECT_EQ(request.find("FindVouchersRef"), std::string::npos);

    // "$$" in a name stays inside the quoted text: only quotes are removed.
    Search dollars;
    ASSERT_TRUE(dollars.run(of_ledger("Cash $$Sys \"A\" & B")).has_value());
    EXPECT_NE(dollars.request().find("$LedgerName = \"Cash $$Sys A &amp; B\"</SYSTEM>"),
              std::string::npos)
        << dollars.request();

    Search to_only;
    FindVouchersInput until = of_ledger("Cash");
    until.to = " 20240230 ";  // a single bound is not checked against the calendar
    ASSERT_TRUE(to_only.run(until).has_value());
    EXPECT_NE(to_only.request().find("$Date &lt;= $$Date:\"30-02-2024\""), std::string::npos);
}

TEST(VoucherSearch, ChecksThatKeepASearchBoundedSendNothing) {
    const std::string unbounded =
        "Pass a ledger, or both from and to. A search with only a reference reads every voucher "
        "in the company and can stop Tally.";
    FindVouchersInput reference_only;
    reference_only.reference = "INV-7";
    // One bound leaves the range open at the other end, so without a ledger it is refused just as
    // no bound at all.
    FindVouchersInput reference_from = reference_only;
    reference_from.from = "20240401";
    // Having both dates does not help: the open bills are those of a ledger, so one is required.
    FindVouchersInput bills_only = period();
    bills_only.bills_only = true;
    // Blanks count as not given, for the ledger as for the closing date, which leaves only a
    // start.
    FindVouchersInput blank_ledger = period("20240401", " ");
    blank_ledger.ledger = "  ";
    // As a pair, dates must exist in the calendar: 30 February is refused here although the same
    // text passes as a single bound.
    FindVouchersInput bad_pair = period("20240230", "20240301");
    FindVouchersInput bad_single = of_ledger("Cash");
    bad_single.from = "2024-04-01";
    FindVouchersInput bad_to = period("20240401", "2024063");
    const std::pair<FindVouchersInput, std::string> cases[] = {
        {reference_only, unbounded},
        {reference_from, unbounded},
        {blank_ledger, unbounded},
        {bills_only, "billsOnly needs a ledger"},
        {bad_pair, "Date must be YYYYMMDD: 20240230"},
        {bad_single, "Date must be YYYYMMDD: 2024-04-01"},
        {bad_to, "Date must be YYYYMMDD: 2024063"},
    };
    for (const auto& [input, expected] : cases) {
        Search search;
        const auto result = search.run(input);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), expected);
        EXPECT_EQ(search.tally.fake->request_count(), 0U) << expected;
    }
}

std::string voucher(std::string_view date, std::optional<std::string_view> master_id,
                    std::string_view extra = {}) {
    // The attribute matters: the reader skips a VOUCHER element that has none. An empty date or an
    // unset id leaves out the whole tag, not just its text.
    std::string text = "<VOUCHER VCHTYPE=\"Journal\">";
    if (!date.empty()) {
        text += "<DATE>" + std::string(date) + "</DATE>";
    }
    if (master_id) {
        text += "<MASTERID>" + std::string(*master_id) + "</MASTERID>";
    }
    return text + std::string(extra) + "</VOUCHER>";
}

// Renders the order of a result as text, with "-" for a missing id and a blank after each item,
// the last one included.
std::string master_ids(const FindVouchersResult& result) {
    std::string ids;
    for (const FoundVoucher& found : result.vouchers) {
        ids += found.date + ":" + found.master_id.value_or("-") + " ";
    }
    return ids;
}

TEST(VoucherSearch, NewestFirstWithMasterIdsComparedAsNumbers) {
    // Same-day vouchers in mixed order test the tie-break: 10 goes before 9, which a text
    // comparison would reverse. "A", which is no number, stands before the numbers, the voucher
    // without an id after them, and the undated one comes last of all despite its high id.
    Search search("<ENVELOPE>" + voucher("20240601", "1") + voucher("", "99") +
                  voucher("20240601", std::nullopt) + voucher("20240601", "9") +
                  voucher("20240602", "3") + voucher("20240601", "10") +
                  voucher("20240601", "A") + "<VOUCHER><DATE>20240701</DATE></VOUCHER></ENVELOPE>");
    const auto result = search.run(period());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->scanned, 7U);  // a VOUCHER without attributes is not one
    EXPECT_EQ(result->matched, 7U);
    EXPECT_EQ(master_ids(*result),
              "20240602:3 20240601:A 20240601:10 20240601:9 20240601:1 20240601:- :99 ");
    EXPECT_EQ(result->ledger_bills, std::nullopt);
    EXPECT_FALSE(result->truncated);
}

TEST(VoucherSearch, LimitsAndTruncation) {
    std::string answer;
    for (int i = 0; i < 60; ++i) {
        answer += voucher("20240601", std::to_string(i));
    }
    // An unset limit means 20, and a given one is held between 1 and 50: 0 becomes 1, while 500
    // and 60 become 50.
    const std::pair<std::optional<std::size_t>, std::size_t> cases[] = {
        {std::nullopt, 20}, {0, 1}, {500, 50}, {60, 50}, {7, 7}};
    for (const auto& [limit, kept] : cases) {
        Search search(answer);
        FindVouchersInput input = period();
        input.limit = limit;
        const auto result = search.run(input);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->vouchers.size(), kept);
        // matched counts before the cut, and the cut comes after sorting: the ids run from 0 to 59
        // on one day, so 59 is first whatever the limit.
        EXPECT_EQ(result->matched, 60U);
        EXPECT_TRUE(result->truncated);
        EXPECT_EQ(result->vouchers.front().master_id, "59");
    }
    Search all(answer);
    FindVouchersInput input = period();
    input.limit = 0;
    input.text = "nothing";
    const auto none = all.run(input);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->matched, 0U);
    EXPECT_FALSE(none->truncated);

    Search not_xml("this is not XML at all");
    const auto nothing = not_xml.run(period());
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->scanned, 0U);
    EXPECT_TRUE(nothing->vouchers.empty());
}

std::string line(std::string_view amount, std::string_view bill = {}) {
    std::string text = "<ALLLEDGERENTRIES.LIST><LEDGERNAME>L</LEDGERNAME><AMOUNT>" +
                       std::string(amount) + "</AMOUNT>";
    if (!bill.empty()) {
        text += "<BILLALLOCATIONS.LIST><NAME>" + std::string(bill) + "</NAME></BILLALLOCATIONS.LIST>";
    }
    return text + "</ALLLEDGERENTRIES.LIST>";
}

TEST(VoucherSearch, LocalFilters) {
    const std::string answer =
        voucher("20240601", "1", "<VOUCHERTYPENAME> Payment </VOUCHERTYPENAME>" + line("999.00")) +
        voucher("20240601", "2", "<VOUCHERTYPENAME>Receipt</VOUCHERTYPENAME>" + line("-1001.00")) +
        voucher("20240601", "3", "<NARRATION>Office RENT for May</NARRATION>" + line("998.99")) +
        voucher("20240601", "4", "<VOUCHERNUMBER>inv-7/b</VOUCHERNUMBER>" + line("1004.00")) +
        voucher("20240601", "5", line("10", "Bill INV-7")) + voucher("20240601", "6");
    struct Case {
        std::string what;
        std::function<void(FindVouchersInput&)> change;
        std::string ids;
    };
    // Amounts compare by magnitude within an inclusive tolerance, 1 by default: for -1000 both
    // 999.00 and 1001.00 match and 998.99 does not. A tolerance of -5 acts as 5, which lets 998.99
    // and 1004.00 in. Reference and text match anywhere in a field and ignore case, so INV-7 finds
    // "inv-7/b". All vouchers share one day, so matches come back by falling id.
    const Case cases[] = {
        {"amount with the default tolerance", [](auto& in) { in.amount = -1000.0; },
         "20240601:2 20240601:1 "},
        {"negative tolerance", [](auto& in) { in.amount = 1000.0; in.amount_tolerance = -5.0; },
         "20240601:4 20240601:3 20240601:2 20240601:1 "},
        {"types", [](auto& in) { in.voucher_types = std::vector<std::string>{"PAYMENT ", " "}; },
         "20240601:1 "},
        {"blank types filter nothing", [](auto& in) { in.voucher_types = std::vector<std::string>{" "}; },
         "20240601:6 20240601:5 20240601:4 20240601:3 20240601:2 20240601:1 "},
        {"reference in the number or a bill", [](auto& in) { in.reference = "INV-7"; },
         "20240601:5 20240601:4 "},
        {"text in the narration", [](auto& in) { in.text = " rent "; }, "20240601:3 "},
    };
    for (const Case& c : cases) {
        Search search(answer);
        FindVouchersInput input = period();
        c.change(input);
        const auto result = search.run(input);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(master_ids(*result), c.ids) << c.what;
    }
}

TEST(VoucherSearch, ATypeFindsItsKindAndAnInvoiceGivesEachPostingOnce) {
    // 10 July: the sale S-5 (both views of its postings), the purchase PU-11 (the ledger view
    // with its stock line's allocation) and EX-1 of the company's type "Expense" under Purchase.
    Search search;
    // "purchase" also matches a type filed under Purchase, so EX-1 (42) comes back beside PU-11
    // (41).
    FindVouchersInput input = period("20240710", "20240710");
    input.voucher_types = std::vector<std::string>{"purchase"};
    const auto result = search.run(input);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(master_ids(*result), "20240710:42 20240710:41 ");
    ASSERT_EQ(result->vouchers.size(), 2U);
    // The postings balance: 11800 credited against 1800 + 10000 debited. Reading the stock line's
    // allocation on top would list Purchases twice.
    EXPECT_EQ(result->vouchers[1].lines,
              (std::vector<FoundVoucherLine>{
                  {"Initech Supplies", 11800.0, "credit", {{"INIT/90", "New Ref", 11800.0}}},
                  {"Input IGST", 1800.0, "debit", {}},
                  {"Purchases", 10000.0, "debit", {}}}));
    EXPECT_TRUE(search.tally.model.unanswered_requests().empty());

    Search sales;
    input.voucher_types = std::vector<std::string>{"Sales"};
    const auto sold = sales.run(input);
    ASSERT_TRUE(sold.has_value()) << sold.error();
    ASSERT_EQ(sold->vouchers.size(), 1U);
    EXPECT_EQ(sold->vouchers[0].voucher_number, "S-5");
    // Control characters in a narration survive the read. The blank after \x05 also ends the
    // escape in the source; followed directly by "by", the "b" would be taken as another hex
    // digit.
    EXPECT_EQ(sold->vouchers[0].narration, "Dispatch\x05 by road");
    // Two postings to one ledger stay separate lines, 38190 and 2565, and are not netted. The
    // credits add up to the debit: 7335.9 + 0.1 + 38190 + 2565 = 48091.
    EXPECT_EQ(sold->vouchers[0].lines,
              (std::vector<FoundVoucherLine>{{"Globex Corp", 48091.0, "debit", {}},
                                             {"Output IGST", 7335.9, "credit", {}},
                                             {"Round Off", 0.1, "credit", {}},
                                             {"Interstate Sale (IGST) @18%", 38190.0, "credit", {}},
                                             {"Interstate Sale (IGST) @18%", 2565.0, "credit", {}}}));
}

TEST(VoucherSearch, InitechSuppliesInJuneAgainstTheDouble) {
    Search search;
    FindVouchersInput input = of_ledger(" Initech Supplies ");
    input.from = "20240601";
    input.to = "20240601";
    const auto result = search.run(input);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->matched, 2U);
    EXPECT_EQ(result->scanned, 2U);
    ASSERT_EQ(result->vouchers.size(), 2U);
    const FoundVoucher& payment = result->vouchers[0];
    const FoundVoucher& purchase = result->vouchers[1];
    EXPECT_EQ(payment.voucher_number, "PY-2");
    EXPECT_EQ(payment.master_id, "10");
    EXPECT_EQ(payment.lines[0], (FoundVoucherLine{"Initech Supplies", 2000.0, "debit",
                                                  {{"INV-7", "Agst Ref", 2000.0}}}));
    EXPECT_EQ(purchase.voucher_number, "P-7");
    EXPECT_EQ(purchase.reference, "INV-7");
    EXPECT_EQ(purchase.reference_date, "20240601");
    EXPECT_EQ(purchase.party_ledger, "Initech Supplies");
    // INV-7 opens here with 5900 and the payment above settles 2000 of it, which leaves the 3900
    // in the open bills below. Those bills are not held to the asked day, 1 June: the list spans
    // 20 May to 10 July.
    EXPECT_EQ(purchase.lines,
              (std::vector<FoundVoucherLine>{
                  {"Initech Supplies", 5900.0, "credit", {{"INV-7", "New Ref", 5900.0}}},
                  {"Purchases", 5000.0, "debit", {}},
                  {"Input IGST", 900.0, "debit", {}}}));
    // INIT/90 is the New Ref of the purchase PU-11 of 10 July.
    EXPECT_EQ(result->ledger_bills, (std::vector<records::LedgerBill>{
                                        {"ADV-1", "20240520", 500.0, true},
                                        {"INV-7", "20240601", 3900.0, false},
                                        {"INIT/90", "20240710", 11800.0, false}}));
    // Two requests for a search with a ledger: one for the vouchers, one for its open bills.
    EXPECT_EQ(search.tally.calls(), (std::vector<std::string>(2, "export post_xml")));
    EXPECT_EQ(search.tally.harness.entries[0].timeout_ms, 120000);
    EXPECT_TRUE(search.tally.model.unanswered_requests().empty());

    Search paid_ahead;
    input.paid_ahead_only = true;
    // ADV-1 is the one bill paid ahead, and "adv" matches its name in another case. Finding no
    // voucher does not stop the bills from being returned.
    input.reference = "adv";
    const auto ahead = paid_ahead.run(input);
    ASSERT_TRUE(ahead.has_value()) << ahead.error();
    EXPECT_EQ(ahead->matched, 0U);  // neither voucher carries "adv"
    EXPECT_EQ(ahead->ledger_bills,
              (std::vector<records::LedgerBill>{{"ADV-1", "20240520", 500.0, true}}));

    Search bills;
    FindVouchersInput bills_only = of_ledger("Initech Supplies");
    bills_only.bills_only = true;
    // A bills-only search does not check the dates: this text would be refused otherwise.
    bills_only.from = "not a date";
    const auto only = bills.run(bills_only);
    ASSERT_TRUE(only.has_value()) << only.error();
    EXPECT_EQ(only->scanned, 0U);
    EXPECT_FALSE(only->truncated);
    EXPECT_EQ(only->ledger_bills->size(), 3U);
    ASSERT_EQ(bills.tally.fake->request_count(), 1U);
    // The single request is the one for the bills, so the voucher search was skipped and not
    // merely emptied.
    EXPECT_EQ(bills.request().find("FindVouchers"), std::string::npos);

    Search no_bills;
    const auto cash = no_bills.run(of_ledger("Cash"));
    ASSERT_TRUE(cash.has_value()) << cash.error();
    // A ledger without open bills gives an empty list, which differs from the unset value of a
    // search without a ledger.
    EXPECT_EQ(cash->ledger_bills, std::vector<records::LedgerBill>{});
    EXPECT_EQ(cash->matched, 1U);
}

TEST(VoucherSearch, AtMostFiftyOpenBills) {
    std::vector<fakes::FakeCompany> companies = small_companies();
    for (auto& ledger : companies.front().ledgers) {
        if (ledger.name == "Initech Supplies") {
            // Sixty bills on top of the three open ones, all dated before them. With the oldest
            // first, the cut at 50 leaves only added ones, starting with B-10.
            for (int i = 10; i < 70; ++i) {
                ledger.bills.push_back({"B-" + std::to_string(i), "20240101", "1.00"});
            }
        }
    }
    Search search(std::move(companies));
    FindVouchersInput input = of_ledger("Initech Supplies");
    input.bills_only = true;
    const auto result = search.run(input);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->ledger_bills->size(), 50U);
    EXPECT_EQ(result->ledger_bills->front().name, "B-10");
}

}  // namespace
}  // namespace zorvane::masters
