/*
 * Tests that ledger vouchers are checked, turned into a JSON map and then written as a Tally
 * import request. Small builders supply the vouchers. Balance checks and amount text are tested on
 * their own, while the later tests follow a voucher through voucher_to_map and
 * build_voucher_import_request and then compare the XML text or parse it back. The tests that
 * build requests do not call validation first, so neither of those two steps can be assumed to
 * have rejected a bad voucher. Debit amounts are written negative and credit amounts positive, and
 * the expected strings depend on that throughout.
 */
#include "tally_client/models/voucher_posting.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tally_client/client/import_envelopes.h"
#include "tests/tally_client/client/request_test_support.h"

namespace zorvane::tally_client {
namespace {

using nlohmann::json;
using zorvane::testing::parse_request;

// The side is carried by the third value, not by the sign of the amount. Callers pass positive
// numbers for ordinary entries, and the minus on a debit appears only when the entry is mapped.
TallyLedgerEntry debit(std::string ledger, double amount) {
    return {std::move(ledger), amount, true, false};
}
TallyLedgerEntry credit(std::string ledger, double amount) {
    return {std::move(ledger), amount, false, false};
}

// Sets only type, date and entries. Optional fields such as effective_date and narration stay at
// their defaults, so a test that needs them must assign them afterwards.
TallyVoucher voucher_of(std::vector<TallyLedgerEntry> entries, std::string type = "Journal") {
    TallyVoucher voucher;
    voucher.voucher_type_name = std::move(type);
    voucher.date = "20240415";
    voucher.ledger_entries = std::move(entries);
    return voucher;
}

TEST(VoucherPosting, Checks) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        TallyVoucher voucher;
        // An empty value means the voucher must be accepted; otherwise the full error text must
        // match.
        std::optional<std::string> error;
    };
    // Adding 0.1 ten times in double gives 0.9999999999999999 rather than 1.0, so an exact
    // comparison of totals would reject this voucher.
    std::vector<TallyLedgerEntry> ten_tenths(10, debit("Expenses", 0.1));
    ten_tenths.push_back(credit("Cash", 1.0));
    // These cases fix both the order and the precision of the checks. The first voucher has a
    // blank type and too few entries, and the type error must win. Rounding noise passes, but a
    // difference of 0.01 fails, so the tolerance must stay below one paisa. Single precision would
    // not do: near 1234567 a float moves in steps of 0.125, so 1234567.89 and 1234567.88 would
    // both become 1234567.875. Finite entries are not enough either, since 1.7e308 twice overflows
    // to infinity in the debit total.
    const Case cases[] = {
        {"blank type before entry count", voucher_of({debit("Cash", 1.0)}, " \u3000"),
         "Validation error: Voucher type is required"},
        {"one entry", voucher_of({debit("Cash", 1.0)}),
         "Validation error: Voucher must have at least 2 entries"},
        {"no entries", voucher_of({}), "Validation error: Voucher must have at least 2 entries"},
        {"off by a paisa", voucher_of({debit("Rent", 100.0), credit("Cash", 99.99)}),
         "Validation error: Voucher not balanced. Debits: 100, Credits: 99.99"},
        {"off by fifty paise", voucher_of({debit("Rent", 100.0), credit("Cash", 99.5)}),
         "Validation error: Voucher not balanced. Debits: 100, Credits: 99.5"},
        {"rounding noise", voucher_of(ten_tenths), std::nullopt},
        {"split credit",
         voucher_of({debit("Rent", 100.0), credit("Cash", 60.0), credit("Bank", 40.0)}),
         std::nullopt},
        {"large amounts a float gets wrong",
         voucher_of({debit("Plant", 12345678.91), credit("Bank", 1234567.89),
                     credit("Loan", 11111111.02)}),
         std::nullopt},
        {"paisa off on a large amount",
         voucher_of({debit("Plant", 1234567.89), credit("Bank", 1234567.88)}),
         "Validation error: Voucher not balanced. Debits: 1234567.89, Credits: 1234567.88"},
        {"negative debit", voucher_of({debit("Rent", -100.0), credit("Cash", 100.0)}),
         "Validation error: Voucher not balanced. Debits: -100, Credits: 100"},
        {"infinite amount", voucher_of({debit("Rent", infinity), credit("Cash", infinity)}),
         "Validation error: Voucher amounts must be finite numbers"},
        {"amount not a number", voucher_of({debit("Rent", 100.0), credit("Cash", std::nan(""))}),
         "Validation error: Voucher amounts must be finite numbers"},
        {"totals overflow",
         voucher_of({debit("A", 1.7e308), debit("B", 1.7e308), credit("C", 1.0)}),
         "Validation error: Voucher amounts must be finite numbers"},
    };
    for (const Case& c : cases) {
        const auto result = validate_voucher_for_posting(c.voucher);
        if (c.error) {
            // A fatal assertion is needed because the next line reads error(), which is only valid
            // when the result holds no value.
            ASSERT_FALSE(result.has_value()) << c.label;
            // The exact match also pins how totals are printed: 100 has no decimals, 99.5 has one,
            // and 1234567.89 keeps all its digits, where default stream formatting would give
            // 1.23457e+06.
            EXPECT_EQ(describe_tally_error(result.error()), *c.error) << c.label;
        } else {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(result.has_value())
                << c.label << ": " << describe_tally_error(result.error());
        }
    }
}

TEST(VoucherPosting, EntryAmountText) {
    struct Case {
        TallyLedgerEntry entry;
        std::string amount;
    };
    // The sign comes from the side and the digits from the magnitude: a credit of -20.0 gives
    // 20.00, and a credit of -0.0 loses its minus. The debit minus is kept even when the value
    // rounds to zero, so 0.004 gives -0.00. Rounding can carry into the whole part, as 99.999
    // becomes 100.00.
    const Case cases[] = {
        {debit("A", 1500.0), "-1500.00"},
        {credit("A", 1500.0), "1500.00"},
        {credit("A", -20.0), "20.00"},
        {debit("A", 0.004), "-0.00"},
        {credit("A", -0.0), "0.00"},
        {debit("A", 1234567.89), "-1234567.89"},
        {credit("A", 12345678.91), "12345678.91"},
        // Exact ties go to the even cent; 0.125 and 0.375 are exact in binary.
        {credit("A", 0.125), "0.12"},
        {credit("A", 0.375), "0.38"},
        {credit("A", 99.999), "100.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voucher_line_to_map(c.entry)["AMOUNT"], c.amount) << c.entry.amount;
    }
}

TEST(VoucherPosting, MinimalVoucherMapAndElement) {
    TallyVoucher voucher =
        voucher_of({debit("Rent & Rates", 1500.0), credit("Cash", 1500.0)}, "Payment");
    voucher.ledger_entries[1].is_party_ledger = true;
    // Whole-map equality also proves that unset optional fields add no keys. EFFECTIVEDATE falls
    // back to the voucher date because none was set. The extra parentheses keep the commas inside
    // the braces from splitting the macro arguments.
    EXPECT_EQ(voucher_to_map(voucher), (json{{"VOUCHERTYPENAME", "Payment"},
                                             {"OBJVIEW", "Accounting Voucher View"},
                                             {"PERSISTEDVIEW", "Accounting Voucher View"},
                                             {"ISINVOICE", "No"},
                                             {"DATE", "20240415"},
                                             {"EFFECTIVEDATE", "20240415"},
                                             {"ALLLEDGERENTRIES.LIST",
                                              {{{"LEDGERNAME", "Rent & Rates"},
                                                {"ISDEEMEDPOSITIVE", "Yes"},
                                                {"ISPARTYLEDGER", "No"},
                                                {"AMOUNT", "-1500.00"}},
                                               {{"LEDGERNAME", "Cash"},
                                                {"ISDEEMEDPOSITIVE", "No"},
                                                {"ISPARTYLEDGER", "Yes"},
                                                {"AMOUNT", "1500.00"}}}}}));
    // A json object compares without regard to key order, so the element order is checked here on
    // the text. The builder sets that order itself: sorted keys would put ALLLEDGERENTRIES.LIST
    // first, yet it comes last. The voucher type appears twice, as the VCHTYPE attribute and as an
    // element.
    EXPECT_EQ(
        zorvane::testing::checked_request(build_voucher_import_request(voucher_to_map(voucher))),
        "<ENVELOPE><HEADER><TALLYREQUEST>Import "
        "Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
        "<REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA><TALLYMESSAGE "
        "xmlns:UDF=\"TallyUDF\">"
        "<VOUCHER VCHTYPE=\"Payment\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"
        "<DATE>20240415</DATE><EFFECTIVEDATE>20240415</EFFECTIVEDATE><VOUCHERTYPENAME>Payment"
        "</VOUCHERTYPENAME><PERSISTEDVIEW>Accounting Voucher "
        "View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent &amp; Rates</LEDGERNAME><ISDEEMEDPOSITIVE>Yes"
        "</ISDEEMEDPOSITIVE><ISPARTYLEDGER>No</ISPARTYLEDGER><AMOUNT>-1500.00</AMOUNT>"
        "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</"
        "LEDGERNAME><ISDEEMEDPOSITIVE>No"
        "</ISDEEMEDPOSITIVE><ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>1500.00</AMOUNT>"
        "</ALLLEDGERENTRIES.LIST></VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></"
        "ENVELOPE>");
}

TEST(VoucherPosting, FullVoucherElementInOrder) {
    TallyVoucher voucher =
        voucher_of({debit("Rent", 100.0), credit("Cash", 60.0), credit("Bank", 40.0)}, "Journal");
    // Differs from the voucher date by a day, so a fallback to the date would show up in the
    // expected text.
    voucher.effective_date = "20240416";
    voucher.narration = "Rent for April & May";
    voucher.voucher_number = "J/24/001";
    voucher.reference = "INV<7>";
    voucher.party_ledger_name = "Landlord";
    voucher.is_invoice = true;
    voucher.place_of_supply = "Kerala";  // not part of the accounting view
    const std::string text =
        zorvane::testing::checked_request(build_voucher_import_request(voucher_to_map(voucher)));
    // The expected fragment stops inside the first ledger entry; the remaining entries are checked
    // by parsing below.
    EXPECT_NE(
        text.find(
            "<VOUCHER VCHTYPE=\"Journal\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">"
            "<DATE>20240415</DATE><EFFECTIVEDATE>20240416</EFFECTIVEDATE><VOUCHERTYPENAME>Journal"
            "</VOUCHERTYPENAME><VOUCHERNUMBER>J/24/001</VOUCHERNUMBER><REFERENCE>INV&lt;7&gt;"
            "</REFERENCE><NARRATION>Rent for April &amp; May</NARRATION><PARTYLEDGERNAME>Landlord"
            "</PARTYLEDGERNAME><PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW>"
            "<ISINVOICE>Yes</ISINVOICE><ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME>"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Kerala"), std::string::npos);
    // OBJVIEW is a key in the map but must be written only as an attribute of VOUCHER.
    EXPECT_EQ(text.find("<OBJVIEW>"), std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(parse_request(text, document));
    const pugi::xml_node element =
        document.first_element_by_path("ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/VOUCHER");
    std::vector<std::pair<std::string, std::string>> entries;
    for (const pugi::xml_node entry : element.children("ALLLEDGERENTRIES.LIST")) {
        entries.emplace_back(entry.child_value("LEDGERNAME"), entry.child_value("AMOUNT"));
    }
    // Entries keep their input order, and the signed amounts cancel: -100 + 60 + 40 = 0.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                           {"Rent", "-100.00"}, {"Cash", "60.00"}, {"Bank", "40.00"}}));
}

TEST(VoucherPosting, AwkwardNamesReadBack) {
    // Holds all five characters that XML treats as markup, next to non-ASCII text in the other
    // ledger name. Reading the values back must return the same strings.
    const std::string office = "Rent <Office> \"HQ\" & 'Annex'";
    const std::string cash = "\u0928\u0915\u0926 \u73fe\u91d1 \u0646\u0642\u062f";
    TallyVoucher voucher =
        voucher_of({debit(office, 12345678.91), credit(cash, 12345678.91)}, "Payment & \"Cash\"");
    voucher.narration = "Paid \u20b9 12,345,678.91 to <Landlord> & \"Co\"";
    voucher.party_ledger_name = cash;
    const std::string text =
        zorvane::testing::checked_request(build_voucher_import_request(voucher_to_map(voucher)));
    pugi::xml_document document;
    ASSERT_TRUE(parse_request(text, document));
    const pugi::xml_node element =
        document.first_element_by_path("ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/VOUCHER");
    // The type is checked in both places because a double quote would end an attribute value early
    // but is harmless in element text.
    EXPECT_EQ(std::string(element.attribute("VCHTYPE").value()), voucher.voucher_type_name);
    EXPECT_EQ(std::string(element.child_value("VOUCHERTYPENAME")), voucher.voucher_type_name);
    EXPECT_EQ(std::string(element.child_value("NARRATION")), *voucher.narration);
    EXPECT_EQ(std::string(element.child_value("PARTYLEDGERNAME")), cash);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const pugi::xml_node entry : element.children("ALLLEDGERENTRIES.LIST")) {
        entries.emplace_back(entry.child_value("LEDGERNAME"), entry.child_value("AMOUNT"));
    }
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{office, "-12345678.91"},
                                                                         {cash, "12345678.91"}}));
}

// A narration or ledger name that merely starts with "&#" must not be able to add elements.
TEST(VoucherPosting, CharacterReferencePrefixCannotInjectElements) {
    struct Case {
        std::string narration;
        std::string written;
    };
    // The ampersand must be escaped whether what follows is a forbidden reference (&#4;), a valid
    // one (&#38;) or a malformed one (&#x;). Left alone, &#38;x would read back as &x. The third
    // narration has balanced tags, so if written raw it would leave a well-nested voucher with an
    // extra ISOPTIONAL element and a second NARRATION.
    const Case cases[] = {
        {"&#4; Opening entry", "<NARRATION>&amp;#4; Opening entry</NARRATION>"},
        {"&#38;x", "<NARRATION>&amp;#38;x</NARRATION>"},
        {"&#x;</NARRATION><ISOPTIONAL>Yes</ISOPTIONAL><NARRATION>",
         "<NARRATION>&amp;#x;&lt;/NARRATION&gt;&lt;ISOPTIONAL&gt;Yes&lt;/"
         "ISOPTIONAL&gt;&lt;NARRATION&gt;"
         "</NARRATION>"},
        {"&#4;</NARRATION><X/>", "<NARRATION>&amp;#4;&lt;/NARRATION&gt;&lt;X/&gt;</NARRATION>"},
    };
    for (const Case& c : cases) {
        // The ledger name carries the same kind of prefix, so entry text is covered as well as
        // voucher fields.
        TallyVoucher voucher = voucher_of({debit("&#4;<Rent/>", 10.0), credit("Cash", 10.0)});
        voucher.narration = c.narration;
        const std::string text = zorvane::testing::checked_request(
            build_voucher_import_request(voucher_to_map(voucher)));
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        EXPECT_NE(text.find("<LEDGERNAME>&amp;#4;&lt;Rent/&gt;</LEDGERNAME>"), std::string::npos)
            << text;
        pugi::xml_document document;
        ASSERT_TRUE(parse_request(text, document)) << c.narration;
        const pugi::xml_node element = document.first_element_by_path(
            "ENVELOPE/BODY/IMPORTDATA/REQUESTDATA/TALLYMESSAGE/VOUCHER");
        // A missing child comes back as an empty pugi node, which converts to false.
        EXPECT_FALSE(element.child("ISOPTIONAL")) << c.narration;
        // Counting catches a narration split into two elements, which a lookup of the first
        // NARRATION alone would miss.
        EXPECT_EQ(std::distance(element.children("NARRATION").begin(),
                                element.children("NARRATION").end()),
                  1)
            << c.narration;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
