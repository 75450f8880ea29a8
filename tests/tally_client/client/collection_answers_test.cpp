/*
 * Feeds hand-written XML answers to the readers and compares the resulting records, whole and in
 * order, with expected lists. The tests are tables whose rows carry a short reason that is printed
 * on failure. Group and ledger readers share one scheme, while company and currency readers fill
 * many optional fields from child elements, and currencies are also merged by name. The last tests
 * call the merge, the name matching and the text parsers directly, so a failure in a reader can be
 * told apart from one in its parts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally_client/client/answer_values.h"
#include "tally_client/client/tally_company.h"
#include "tally_client/client/tally_currency.h"
#include "tally_client/client/tally_group.h"

namespace zorvane::tally_client {
namespace {

// The body goes in unescaped, so rows can pass broken or nested markup through it. Rows about an
// answer that breaks off spell out their own text, because this wrapper would add the closing tags
// again.
std::string collection(std::string_view body) {
    return "<ENVELOPE><BODY><DATA><COLLECTION>" + std::string(body) +
           "</COLLECTION></DATA></BODY></ENVELOPE>";
}

// A record needs a usable NAME attribute; the parent is optional. Unlike the company and currency
// readers, this one does not fall back to a NAME child element.
TEST(ReadGroups, TakesTheNameAttributeAndTheLastParent) {
    struct Case {
        const char* why;
        std::string answer;
        std::vector<TallyGroup> expected;
    };
    // An expected value of {} is an empty list, while {{"G", {}}} is one group whose parent is
    // absent. Parent text counts only while PARENT is the innermost open element, and the last
    // piece wins: in A<B/>B the text A is replaced by B. A parent of &#4; followed by Primary is
    // expected as absent, yet the same text is kept when it is a group's own name. The stray
    // </DATA> row shows that groups finished before a fault are kept and nothing after it is read.
    const Case cases[] = {
        {"name and parent",
         collection("<GROUP NAME=\"Sundry Debtors\"><PARENT>Current Assets</PARENT></GROUP>"),
         {{"Sundry Debtors", "Current Assets"}}},
        {"no parent child",
         collection("<GROUP NAME=\"Capital Account\"><X>1</X></GROUP>"),
         {{"Capital Account", {}}}},
        {"empty-element group", collection("<GROUP NAME=\"Loans\"/>"), {{"Loans", {}}}},
        {"blank NAME attribute gives nothing",
         collection("<GROUP NAME=\"  \"><PARENT>P</PARENT></GROUP><GROUP NAME=\" \"/>"),
         {}},
        {"NAME child element is not looked at",
         collection("<GROUP><NAME>N</NAME><PARENT>P</PARENT></GROUP>"),
         {}},
        {"blank parent stays absent",
         collection("<GROUP NAME=\"G\"><PARENT>  </PARENT></GROUP>"),
         {{"G", {}}}},
        {"later parent wins",
         collection("<GROUP NAME=\"G\"><PARENT>A</PARENT><PARENT>B</PARENT></GROUP>"),
         {{"G", "B"}}},
        {"parent only as the innermost element",
         collection("<GROUP NAME=\"G\"><PARENT><X>deep</X></PARENT></GROUP>"),
         {{"G", {}}}},
        {"a parent inside another element of the group counts",
         collection("<GROUP NAME=\"G\">x<X a=\"<\">y<PARENT>A</PARENT>z</X>w</GROUP>"),
         {{"G", "A"}}},
        {"texts around the parent are not taken for it",
         collection("<GROUP NAME=\"G\">before<PARENT>A<B/>B</PARENT>after</GROUP>"),
         {{"G", "B"}}},
        {"ledgers are passed over",
         collection("<LEDGER NAME=\"Cash\"><PARENT>Cash-in-Hand</PARENT></LEDGER>"),
         {}},
        {"&#4; and entities in names",
         collection("<GROUP NAME=\"&#4; Primary\"/><GROUP NAME=\"R &amp; D\"><PARENT>&#4; "
                    "Primary</PARENT></GROUP>"),
         {{"\x04 Primary", {}}, {"R & D", std::nullopt}}},
        {"undefined entity in a name gives nothing",
         collection("<GROUP NAME=\"A &bogus; B\"/>"),
         {}},
        {"cut inside the second group keeps the first",
         "<ENVELOPE><GROUP NAME=\"One\"/><GROUP NAME=\"Two\"><PARENT>P</PAR",
         {{"One", {}}}},
        {"a group whose end never comes is lost", "<GROUP NAME=\"Open\"><PARENT>P</PARENT>", {}},
        {"fault ends the reading",
         collection("<GROUP NAME=\"A\"/></DATA><GROUP NAME=\"B\"/>"),
         {{"A", {}}}},
        {"first NAME attribute only", collection("<GROUP NAME=\"\" NAME=\"Second\"/>"), {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row.
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(read_groups(answer), expected) << why;
    }
}

TEST(ReadLedgers, UsesTheSameSchemeWithLedgerElements) {
    // The group ahead of the ledgers must not appear in the result, and the opening balance must
    // not disturb the parent read just before it.
    const std::string answer = collection(
        "<GROUP NAME=\"Bank Accounts\"/>"
        "<LEDGER NAME=\"HDFC Bank\"><PARENT>Bank "
        "Accounts</PARENT><OPENINGBALANCE>10</OPENINGBALANCE></LEDGER>"
        "<LEDGER NAME=\"Cash\"/>");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(read_ledgers(answer),
              (std::vector<TallyLedger>{{"HDFC Bank", "Bank Accounts"}, {"Cash", std::nullopt}}));
}

// Sets the name and leaves the other fields at their defaults. Expected records therefore state
// just what a row should fill, and a reader that sets anything more fails the comparison.
template <typename Record>
Record named(std::string name) {
    Record record;
    record.name = std::move(name);
    return record;
}

TallyCompany company_named(std::string name) {
    return named<TallyCompany>(std::move(name));
}

// Covers the mapping from element to field, and then the rules for when two elements compete for
// one field.
TEST(ReadCompanyDetails, FillsEachFieldByItsElement) {
    struct Case {
        const char* why;
        std::string answer;
        std::vector<TallyCompany> expected;
    };
    // Each value here has its counterpart in the "every field" row below, so a new company field
    // needs a line in both places to be covered.
    TallyCompany full = company_named("Acme");
    full.formal_name = "Acme Private Limited";
    full.guid = "g-1";
    full.company_number = "10000";
    full.starting_from = "20240401";
    full.books_from = "20240401";
    full.audited_upto = "20250331";
    // The answer writes this sign as the decimal reference &#8377;, and 8377 is hexadecimal 20B9,
    // so the row also checks that character references are decoded to UTF-8.
    full.currency_name = "\u20B9";
    full.email = "a@acme.test";
    full.website = "acme.test";
    full.phone_number = "123";
    full.fax_number = "456";
    // Repeated ADDRESS elements add up to a list in document order, whereas a repeated
    // single-value element such as the fax number is replaced.
    full.address = {"Line 1", "Line 2", "Line 3"};
    full.state_name = "Karnataka";
    full.country_name = "India";
    full.country_isd_code = "+91";
    full.pincode = "560001";
    full.gst_registration_number = "29ABCDE1234F1Z5";
    full.gst_registration_type = "Regular";
    full.income_tax_number = "ABCDE1234F";
    // The row spells the flags as Yes, yes, YES, No, no and NO, so the accepted spellings are
    // exercised through the reader as well as in the parser test.
    full.is_gst_on = true;
    full.is_accounting_on = true;
    full.is_inventory_on = false;
    full.is_bill_wise_on = true;
    full.is_payroll_on = false;
    full.is_security_on = false;
    full.prev_is_invoicing_on = true;
    full.prev_is_multi_currency_on = false;

    // PRIORSTATENAME is used only when there is no STATENAME. The S1 and S2 companies hold both in
    // opposite orders and must both end with New, so a plain "last one wins" would fail.
    TallyCompany prior_state = company_named("P");
    prior_state.state_name = "Goa";
    // FAXNUMBER and CMPFAXNUMBER feed the same field. The row gives 1 and then 2, and the later
    // element decides.
    TallyCompany later_fax = company_named("F");
    later_fax.fax_number = "2";
    // Only the name is set, because the flag must end up absent: Yes first gives true, then Y
    // cannot be read and overwrites it with no value rather than leaving true in place.
    TallyCompany gst_absent = company_named("Y");
    TallyCompany first_name = company_named("First");
    TallyCompany second = company_named("Second");
    // Used by two rows: once followed by a second company that must not inherit the email or
    // address, and once followed by a company cut off in mid-element that must be dropped.
    TallyCompany first_of_two = company_named("One");
    first_of_two.email = "one@x.test";
    first_of_two.address = {"A"};
    TallyCompany blank_address = company_named("B");
    blank_address.address = {"Real"};

    // For companies the NAME attribute comes first, and the first NAME element serves only when
    // the attribute is missing. A company with neither gives no record, even if other fields were
    // read.
    const Case cases[] = {
        {"every field",
         collection(
             "<COMPANY NAME=\"Acme\"><BASICCOMPANYFORMALNAME>Acme Private "
             "Limited</BASICCOMPANYFORMALNAME>"
             "<GUID>g-1</GUID><COMPANYNUMBER>10000</COMPANYNUMBER><STARTINGFROM>20240401</"
             "STARTINGFROM>"
             "<BOOKSFROM>20240401</BOOKSFROM><AUDITEDUPTO>20250331</AUDITEDUPTO>"
             "<CURRENCYNAME>&#8377;</CURRENCYNAME><EMAIL>a@acme.test</EMAIL><WEBSITE>acme.test</"
             "WEBSITE>"
             "<PHONENUMBER>123</PHONENUMBER><CMPFAXNUMBER>456</CMPFAXNUMBER>"
             "<ADDRESS.LIST><ADDRESS>Line 1</ADDRESS><ADDRESS>Line 2</ADDRESS><ADDRESS>Line "
             "3</ADDRESS>"
             "</ADDRESS.LIST><STATENAME>Karnataka</STATENAME><COUNTRYNAME>India</COUNTRYNAME>"
             "<COUNTRYISDCODE>+91</COUNTRYISDCODE><PINCODE>560001</PINCODE>"
             "<GSTREGISTRATIONNUMBER>29ABCDE1234F1Z5</GSTREGISTRATIONNUMBER>"
             "<GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE><INCOMETAXNUMBER>ABCDE1234F</"
             "INCOMETAXNUMBER>"
             "<ISGSTON>Yes</ISGSTON><ISACCOUNTINGON>yes</ISACCOUNTINGON><ISINVENTORYON>No</"
             "ISINVENTORYON>"
             "<ISBILLWISEON>YES</ISBILLWISEON><ISPAYROLLON>no</ISPAYROLLON><ISSECURITYON>NO</"
             "ISSECURITYON>"
             "<PREVISINVOICINGON>Yes</PREVISINVOICINGON>"
             "<PREVISMULTICURRENCYON>No</PREVISMULTICURRENCYON></COMPANY>"),
         {full}},
        {"STATENAME wins over PRIORSTATENAME in either order",
         collection(
             "<COMPANY "
             "NAME=\"S1\"><PRIORSTATENAME>Old</PRIORSTATENAME><STATENAME>New</STATENAME></COMPANY>"
             "<COMPANY "
             "NAME=\"S2\"><STATENAME>New</STATENAME><PRIORSTATENAME>Old</PRIORSTATENAME></COMPANY>"
             "<COMPANY NAME=\"P\"><PRIORSTATENAME>Goa</PRIORSTATENAME></COMPANY>"),
         {[] {
              // The immediately called lambda builds a one-off record in place, since the expected
              // list needs a value with one field changed.
              auto c = company_named("S1");
              c.state_name = "New";
              return c;
          }(),
          [] {
              auto c = company_named("S2");
              c.state_name = "New";
              return c;
          }(),
          prior_state}},
        {"the later fax element wins",
         collection("<COMPANY NAME=\"F\"><FAXNUMBER>1</FAXNUMBER><CMPFAXNUMBER>2"
                    "</CMPFAXNUMBER></COMPANY>"),
         {later_fax}},
        {"a later unreadable flag replaces true with absent",
         collection("<COMPANY NAME=\"Y\"><ISGSTON>Yes</ISGSTON><ISGSTON>Y</ISGSTON></COMPANY>"),
         {gst_absent}},
        {"first NAME element when there is no attribute",
         collection("<COMPANY><NAME>First</NAME><NAME>Later</NAME></COMPANY>"),
         {first_name}},
        {"the attribute wins over NAME elements",
         collection("<COMPANY NAME=\"Second\"><NAME>Other</NAME></COMPANY>"),
         {second}},
        {"no leaking between two companies",
         collection("<COMPANY NAME=\"One\"><EMAIL>one@x.test</EMAIL><ADDRESS>A</ADDRESS></COMPANY>"
                    "<COMPANY NAME=\"Second\"></COMPANY>"),
         {first_of_two, second}},
        {"blank ADDRESS adds no line",
         collection("<COMPANY NAME=\"B\"><ADDRESS> </ADDRESS><ADDRESS>Real</ADDRESS>"
                    "</COMPANY>"),
         {blank_address}},
        {"a company without a name gives nothing",
         collection("<COMPANY><EMAIL>x@y</EMAIL></COMPANY>"),
         {}},
        {"empty-element company", collection("<COMPANY NAME=\"Second\"/>"), {second}},
        {"cut inside the second company keeps the first",
         "<ENVELOPE><COMPANY NAME=\"One\"><EMAIL>one@x.test</EMAIL><ADDRESS>A</ADDRESS></COMPANY>"
         "<COMPANY NAME=\"Two\"><EMAIL>two@x.te",
         {first_of_two}},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(read_company_details(answer), expected) << why;
    }
}

TallyCurrency currency_named(std::string name) {
    return named<TallyCurrency>(std::move(name));
}

// Checks that duplicates are merged while reading: the place in the list comes from the first
// occurrence, the content from the richer one.
TEST(ReadCurrencies, KeepsOneRecordPerNameAtItsFirstPlace) {
    struct Case {
        const char* why;
        std::string answer;
        std::vector<TallyCurrency> expected;
    };
    TallyCurrency dollar = currency_named("$");
    dollar.original_name = "USD";
    dollar.mailing_name = "US Dollar";
    dollar.expanded_symbol = "US Dollar";
    dollar.decimal_symbol = "cents";
    dollar.decimal_places = 2;
    // Negative counts are accepted as they stand; the parser checks only that the text is an
    // integer in range.
    dollar.decimal_places_for_printing = -1;
    dollar.is_suffix = false;
    dollar.has_space = true;
    dollar.in_millions = true;
    dollar.guid = "g-usd";
    // The second EUR has a GUID and an original name against the first one's GUID alone, so it
    // replaces the first whole. It takes position 0, ahead of the $ that came between them.
    TallyCurrency richer = currency_named("EUR");
    richer.guid = "g2";
    richer.original_name = "Euro";
    // The competing EUR has another GUID and a HASSPACE flag. The flag does not count towards
    // richness, so the two tie and the earlier record stays untouched, without merging in the
    // flag.
    TallyCurrency first_guid = currency_named("EUR");
    first_guid.guid = "g1";
    // Both 2.0 and two are refused as integers. The fields stay absent, but the currency itself is
    // kept.
    TallyCurrency bad_places = currency_named("X");
    TallyCurrency by_element = currency_named("Yen");

    const Case cases[] = {
        {"every field",
         collection("<CURRENCY NAME=\"$\"><ORIGINALNAME>USD</ORIGINALNAME><MAILINGNAME>US "
                    "Dollar</MAILINGNAME>"
                    "<EXPANDEDSYMBOL>US Dollar</EXPANDEDSYMBOL><DECIMALSYMBOL>cents</DECIMALSYMBOL>"
                    "<DECIMALPLACES>2</DECIMALPLACES><DECIMALPLACESFORPRINTING>-1</"
                    "DECIMALPLACESFORPRINTING>"
                    "<ISSUFFIX>No</ISSUFFIX><HASSPACE>Yes</HASSPACE><INMILLIONS>Yes</INMILLIONS>"
                    "<GUID>g-usd</GUID></CURRENCY>"),
         {dollar}},
        {"the richer duplicate replaces the first at its place",
         collection(
             "<CURRENCY NAME=\"EUR\"><GUID>g1</GUID></CURRENCY><CURRENCY NAME=\"$\"/>"
             "<CURRENCY NAME=\"EUR\"><GUID>g2</GUID><ORIGINALNAME>Euro</ORIGINALNAME></CURRENCY>"),
         {richer, currency_named("$")}},
        {"on equal richness the first stays",
         collection("<CURRENCY NAME=\"EUR\"><GUID>g1</GUID></CURRENCY>"
                    "<CURRENCY NAME=\"EUR\"><GUID>g3</GUID><HASSPACE>Yes</HASSPACE></CURRENCY>"),
         {first_guid}},
        {"names compare case-sensitively",
         collection("<CURRENCY NAME=\"USD\"/><CURRENCY NAME=\"usd\"/>"),
         {currency_named("USD"), currency_named("usd")}},
        {"decimal places must be an integer",
         collection("<CURRENCY NAME=\"X\"><DECIMALPLACES>2.0</DECIMALPLACES>"
                    "<DECIMALPLACESFORPRINTING>two</DECIMALPLACESFORPRINTING></CURRENCY>"),
         {bad_places}},
        {"first NAME element without an attribute",
         collection("<CURRENCY><NAME>Yen</NAME><NAME>Other</NAME></CURRENCY>"),
         {by_element}},
        {"cut inside the second currency",
         "<CURRENCY NAME=\"$\"/><CURRENCY NAME=\"EUR\"><GUID>g",
         {currency_named("$")}},
    };
    for (const auto& [why, answer, expected] : cases) {
        EXPECT_EQ(read_currencies(answer), expected) << why;
    }
}

// Works on one list across several calls, so the order of the steps matters: each expectation
// builds on what the calls before it left.
TEST(AddCurrency, ComparesRichnessByDescriptiveFieldsOnly) {
    std::vector<TallyCurrency> list{currency_named("A")};
    TallyCurrency flags_only = currency_named("A");
    // Neither a flag nor the decimal symbol adds richness, so this duplicate ties with the bare
    // record and is discarded.
    flags_only.is_suffix = true;
    flags_only.decimal_symbol = "paise";
    add_currency(list, flags_only);
    EXPECT_EQ(list, (std::vector<TallyCurrency>{currency_named("A")}));

    // The number of decimal places does count, so this one replaces the bare A, and B is then
    // appended behind it as a new name.
    TallyCurrency with_places = currency_named("A");
    with_places.decimal_places = 2;
    add_currency(list, with_places);
    add_currency(list, currency_named("B"));
    EXPECT_EQ(list, (std::vector<TallyCurrency>{with_places, currency_named("B")}));
}

TEST(CurrencyMatches, FoldsAsciiCaseOnly) {
    TallyCurrency usd = currency_named("USD");
    TallyCurrency lower = currency_named("usd");
    // A currency can be matched by its name or its original name: both the sign and inr find this
    // one, but Rs does not.
    TallyCurrency rupee = currency_named("\u20B9");
    rupee.original_name = "INR";
    TallyCurrency accented = currency_named("\u00C9cu");
    struct Case {
        const TallyCurrency* currency;
        std::string text;
        bool expected;
    };
    // Both sides are folded, as usd against Usd shows, but the text is not trimmed, so a leading
    // space fails. The last two rows fold cu to CU yet keep the capital and small accented letters
    // distinct.
    const Case cases[] = {
        {&usd, "Usd", true},   {&lower, "Usd", true},         {&usd, " USD", false},
        {&usd, "", false},     {&rupee, "inr", true},         {&rupee, "\u20B9", true},
        {&rupee, "Rs", false}, {&accented, "\u00C9CU", true}, {&accented, "\u00E9cu", false},
    };
    for (const auto& [currency, text, expected] : cases) {
        EXPECT_EQ(currency_matches(*currency, text), expected) << currency->name << " vs " << text;
    }
}

TEST(AnswerValueParsers, ReadFlagsAndSmallIntegers) {
    struct FlagCase {
        std::string text;
        std::optional<bool> expected;
    };
    // Surrounding spaces are dropped, but only three casings of each word are known: yEs gives no
    // value, not false.
    const FlagCase flags[] = {
        {"Yes", true}, {" yes ", true}, {"YES", true}, {"No", false}, {"no", false}, {"NO", false},
        {"yEs", {}},   {"Y", {}},       {"1", {}},     {"", {}},      {"Yes!", {}},
    };
    for (const auto& [text, expected] : flags) {
        EXPECT_EQ(parse_yes_no(text), expected) << text;
    }
    struct IntCase {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    // The rows sit on both 32-bit limits: 2147483647 is read and 2147483648, one more, gives no
    // value instead of wrapping. Text left over after the digits, as in 1 2, refuses the whole
    // value.
    const IntCase integers[] = {
        {"2", 2},           {" -1 ", -1},
        {"+3", 3},          {"2147483647", 2147483647},
        {"2147483648", {}}, {"-2147483648", INT32_MIN},
        {"2.0", {}},        {"two", {}},
        {"", {}},           {"1 2", {}},
    };
    for (const auto& [text, expected] : integers) {
        EXPECT_EQ(parse_small_int(text), expected) << text;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
