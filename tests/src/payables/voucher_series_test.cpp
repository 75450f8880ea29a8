// The numbering of purchase vouchers: which type a purchase is posted under, what its series
// has in force on a date, which used numbers count, and the next number. The readers are
// checked on TallyPrime-shaped texts; the requests against the TallyPrime double.
#include "src/payables/voucher_series.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_voucher_series.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::payables {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// The base series for the window tests. Numbering restarts each 1 April from 1, the prefix changes
// from INV/ to PUR/ on 1 April 2024, and numbers are filled with zeros to four digits, so 7 is
// written 0007.
NumberingSeries yearly_series() {
    NumberingSeries series;
    series.method = "Automatic (Manual Override)";
    series.prefixes = {{"20230401", "INV/"}, {"20240401", "PUR/"}};
    series.periods = {{"20230401", "Yearly", 1}};
    series.width = 4;
    series.zero_fill = true;
    return series;
}

// One row of the window table. An empty expected value means that no number can be proposed for
// that date, and the text names the row when it fails.
struct WindowCase {
    const char* what;
    NumberingSeries series;
    const char* date;
    std::optional<NumberingWindow> expected;
};

// Takes the beginning number before the width, while the struct holds the width first. Dates are
// eight-digit texts; the next-number tests leave them empty because only the affixes, the width
// and the beginning number matter there.
NumberingWindow window(std::string prefix, std::string suffix, std::string start, std::string end,
                       std::uint32_t beginning = 1, std::uint32_t width = 0, bool zero_fill = false) {
    // The members are filled by position. Width and beginning are both 32-bit numbers, so swapping
    // them would still compile.
    return NumberingWindow{std::move(prefix), std::move(suffix), std::move(start), std::move(end),
                           width, beginning, zero_fill};
}

// Builds a series from its dated lists alone. Width and zero filling keep the defaults of the
// struct, which the expected windows match with 0 and false.
NumberingSeries series_with(std::vector<NumberingPeriod> periods,
                            std::vector<SeriesAffix> prefixes = {},
                            std::vector<SeriesAffix> suffixes = {},
                            std::uint32_t beginning = 1) {
    NumberingSeries series;
    series.method = "Automatic (Manual Override)";
    series.periods = std::move(periods);
    series.prefixes = std::move(prefixes);
    series.suffixes = std::move(suffixes);
    series.beginning_number = beginning;
    return series;
}

TEST(VoucherSeriesWindow, CalendarWindowsAtAVoucherDate) {
    // With plain automatic numbering no window is expected, although the dates and prefixes are
    // the same as in the first row.
    NumberingSeries plain_automatic = yearly_series();
    plain_automatic.method = "Automatic";
    NumberingSeries lower_case = yearly_series();
    // The method is compared without regard to letter case or surrounding blanks.
    lower_case.method = "  automatic (manual override) ";
    // A window is the restart period round the voucher date, cut by affix changes. Yearly from 1
    // April 2023 gives 1 April 2024 to 31 March 2025 for 15 May 2024. Monthly periods follow the
    // calendar month, so one dated 15 April still starts on the 1st, while a prefix dated 10 April
    // moves the start to the 10th. Annually from 1 July runs to 30 June, so the year is counted
    // from the period's own date.
    const std::vector<WindowCase> cases = {
        {"yearly window after a prefix change", yearly_series(), "20240515",
         window("PUR/", "", "20240401", "20250331", 1, 4, true)},
        {"yearly window ending the day before the next prefix", yearly_series(), "20240315",
         window("INV/", "", "20230401", "20240331", 1, 4, true)},
        {"the method in another letter case", lower_case, "20240515",
         window("PUR/", "", "20240401", "20250331", 1, 4, true)},
        {"plain automatic numbering", plain_automatic, "20240515", std::nullopt},
        {"no calendar date", yearly_series(), "20240230", std::nullopt},
        {"monthly from the 15th", series_with({{"20240415", "Monthly", 5}}), "20240420",
         window("", "", "20240401", "20240430", 5)},
        {"monthly, a later prefix moves the start",
         series_with({{"20240415", "monthly", 1}}, {{"20240410", "M/"}}), "20240420",
         window("M/", "", "20240410", "20240430")},
        {"monthly through a leap day", series_with({{"20240131", "Monthly", 1}}), "20240229",
         window("", "", "20240201", "20240229")},
        {"quarterly", series_with({{"20240101", "Quarterly", 1}}), "20240815",
         window("", "", "20240701", "20240930")},
        {"half yearly, written with a blank", series_with({{"20230401", "Half Yearly", 1}}),
         "20240101", window("", "", "20231001", "20240331")},
        {"half-yearly", series_with({{"20230401", "Half-Yearly", 1}}), "20230930",
         window("", "", "20230401", "20230930")},
        {"annually over a year end", series_with({{"20230701", "Annually", 1}}), "20240105",
         window("", "", "20230701", "20240630")},
        {"daily", series_with({{"20230401", "Daily", 1}}), "20240105",
         window("", "", "20240105", "20240105")},
        {"never restarting ends in 2099", series_with({{"20230401", "Never", 1}}), "20240105",
         window("", "", "20230401", "20991231")},
        {"no restart text is never", series_with({{"20230401", "", 0}}), "20240105",
         window("", "", "20230401", "20991231", 1)},
        {"a prefix change on 1 January ends the window on 31 December",
         series_with({{"20230401", "Never", 1}}, {{"20230401", "A/"}, {"20250101", "B/"}}),
         "20240105", window("A/", "", "20230401", "20241231")},
        {"a suffix change ends the window before the prefix would",
         series_with({{"20230401", "Never", 1}}, {{"20230401", "A/"}},
                     {{"20230401", "/23-24"}, {"20240401", "/24-25"}}),
         "20230601", window("A/", "/23-24", "20230401", "20240331")},
        {"weekly is not numbered", series_with({{"20230401", "Weekly", 1}}), "20240105",
         std::nullopt},
        {"no period and nothing in force", series_with({}), "20240105", std::nullopt},
        {"a date before every period and affix", series_with({{"20240401", "Yearly", 1}}),
         "20240315", std::nullopt},
        {"a prefix alone uses the series' beginning number",
         series_with({}, {{"20240101", "P/"}}, {}, 100), "20240105",
         window("P/", "", "20240101", "20991231", 100)},
        {"a series' beginning number 0 counts as 1", series_with({}, {}, {{"20240101", "/X"}}, 0),
         "20240105", window("", "/X", "20240101", "20991231", 1)},
    };
    // Rows with later affixes check the end: the window stops the day before the next prefix or
    // suffix, whichever comes first, as with the suffix of 1 April 2024 that ends a
    // never-restarting window on 31 March 2024. Without such a change, numbering that never
    // restarts ends on 31 December 2099.
    for (const WindowCase& test : cases) {
        // The beginning number comes from the period in force, and from the series only when there
        // is no period, as with the prefix-only row that starts at 100. A 0 in either place counts
        // as 1.
        EXPECT_EQ(pick_numbering_series(test.series, test.date), test.expected) << test.what;
    }
}

TEST(VoucherSeriesNumbers, MatchingUsedNumbers) {
    const NumberingWindow pur = window("PUR/", "", "20240401", "20250331");
    const NumberingWindow year_suffix = window("PUR/", "/24-25", "20240401", "20250331");
    // The rows hold references to the windows, so both windows must be declared before the table
    // and outlive it.
    const struct {
        const NumberingWindow& window;
        const char* number;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {pur, "PUR/0007", 7},
        {pur, " PUR/12 ", 12},
        {pur, "PUR/12A", std::nullopt},
        {pur, "INV/99", std::nullopt},
        {pur, "13", std::nullopt},
        {pur, "pur/14", std::nullopt},
        {pur, "PUR/", std::nullopt},
        {pur, "PUR/+5", std::nullopt},
        {pur, "PUR/4294967295", 4294967295U},
        {pur, "PUR/4294967296", std::nullopt},
        {pur, "PUR/99999999999999999999999", std::nullopt},
        {pur, "PUR/000000000000000000042", 42},
        {year_suffix, "PUR/0003/24-25", 3},
        {year_suffix, "PUR/0003/23-24", std::nullopt},
        {year_suffix, "PUR//24-25", std::nullopt},
    };
    // What is left between prefix and suffix must be digits and nothing else, so "PUR/", "PUR/+5"
    // and "PUR//24-25" do not match. The affixes are case-sensitive, but blanks round the whole
    // number are ignored.
    for (const auto& test : cases) {
        // The limit is the value and not the length: 4294967295, the largest 32-bit number,
        // matches and one more does not, while a 42 behind a long run of zeros is still 42.
        EXPECT_EQ(match_series_number(test.window, test.number), test.expected) << test.number;
    }
}

TEST(VoucherSeriesNumbers, NextNumberFromTheHighestMatch) {
    // Only PUR/0007 and PUR/12 match the PUR/ window, so the highest used number is 12. The 99 and
    // the 13 are larger but carry other prefixes or none.
    const std::vector<std::string> used = {"PUR/0007", "PUR/12", "PUR/12A", "INV/99", "13"};
    // 12 plus 1 is 13, filled to four digits.
    EXPECT_EQ(next_series_number(window("PUR/", "", "", "", 1, 4, true), used), "PUR/0013");
    // Without zero filling the width has no effect.
    EXPECT_EQ(next_series_number(window("PUR/", "", "", "", 1, 4, false), used), "PUR/13");
    // With no matching number the series starts at its beginning number, here 100.
    EXPECT_EQ(next_series_number(window("PUR/", "", "", "", 100, 4, true), {"INV/5"}), "PUR/0100");
    // The beginning number is also a lower bound: 7 is used, but 8 would lie below 100.
    EXPECT_EQ(next_series_number(window("PUR/", "", "", "", 100, 0, false), {"PUR/7"}), "PUR/100");
    // A beginning number of 0 counts as 1, and the suffix follows the digits.
    EXPECT_EQ(next_series_number(window("", "/X", "", "", 0, 0, false), {}), "1/X");
    // The width is a minimum, so a number with more digits than that is not cut.
    EXPECT_EQ(next_series_number(window("", "", "", "", 1, 2, true), {"122"}), "123");
    // At the largest 32-bit number the result stays where it is instead of wrapping round to 0.
    EXPECT_EQ(next_series_number(window("A", "", "", "", 1, 0, false), {"A4294967295"}),
              "A4294967295");
    // An absurd width must not lead to a text of four billion characters; the filling stops at
    // 65535, and the digits still stand at the end.
    const std::string wide = next_series_number(window("", "", "", "", 1, 4'000'000'000U, true), {});
    EXPECT_EQ(wide.size(), 65535U);
    EXPECT_TRUE(wide.ends_with("01"));
}

TEST(VoucherSeriesNumbers, StampIsSixteenCharactersOfTheLowBits) {
    // The stamp is "AT" and the low 56 bits as 14 hexadecimal digits, so the leading 01 of this
    // value is dropped. Building the time point this way needs a system clock whose ticks hold
    // nanoseconds exactly.
    EXPECT_EQ(nanos_text(system_clock::time_point{nanoseconds{0x0123'4567'89ab'cdefLL}}),
              "AT23456789abcdef");
    // 255 is ff, filled with zeros to 14 digits so that the length stays 16.
    EXPECT_EQ(nanos_text(system_clock::time_point{nanoseconds{255}}), "AT000000000000ff");
    // A time before the epoch gives all zeros rather than the bits of a negative number.
    EXPECT_EQ(nanos_text(system_clock::time_point{nanoseconds{-5}}), "AT00000000000000");
    // The current time is not predictable, so only the shape is checked: the length, the two
    // letters and lower-case hexadecimal digits after them.
    const std::string now = now_nanos_text();
    EXPECT_EQ(now.size(), 16U);
    EXPECT_TRUE(now.starts_with("AT"));
    // The search starts at index 2 to skip the "AT", whose capitals are not in the allowed set.
    EXPECT_EQ(now.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

TEST(VoucherSeriesReading, TagNumbers) {
    const struct {
        const char* element;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        {"<W> 4</W>", 4},
        {"<W TYPE=\"Number\">+7</W>", 7},
        {"<W>++7</W>", std::nullopt},
        {"<W>-1</W>", std::nullopt},
        {"<W>4294967295</W>", 4294967295U},
        {"<W>4294967296</W>", std::nullopt},
        {"<W> </W>", std::nullopt},
        {"<W>4a</W>", std::nullopt},
        {"<X>4</X>", std::nullopt},
    };
    // Blanks, attributes on the tag and a single plus sign are accepted. A second sign, a minus, a
    // trailing letter, a blank element or a value above 4294967295 gives no number, just as a
    // missing tag does.
    for (const auto& test : cases) {
        EXPECT_EQ(xml_tag_number(test.element, "W"), test.expected) << test.element;
    }
}

TEST(VoucherSeriesReading, SeriesFieldsAreReadOutsideTheDatedLists) {
    // The lists come first, so an unstripped reader would take their NAME and DATE.
    const std::string element =
        "<VOUCHERTYPE NAME=\"Purchase\">"
        "<VOUCHERNUMBERSERIES.LIST>"
        "<PREFIXLIST.LIST><DATE>20240401</DATE><NAME>Default</NAME></PREFIXLIST.LIST>"
        "<NAME>Branch</NAME><NUMBERINGMETHOD>Manual</NUMBERINGMETHOD>"
        "</VOUCHERNUMBERSERIES.LIST>"
        "<VOUCHERNUMBERSERIES.LIST>"
        "<PREFIXLIST.LIST><DATE>20240401</DATE><NAME>PUR/</NAME></PREFIXLIST.LIST>"
        "<PREFIXLIST.LIST><DATE>20230401</DATE><NAME>INV/</NAME></PREFIXLIST.LIST>"
        "<PREFIXLIST.LIST><DATE>2023-04-01</DATE><NAME>BAD/</NAME></PREFIXLIST.LIST>"
        "<SUFFIXLIST.LIST><DATE> 20230401 </DATE></SUFFIXLIST.LIST>"
        "<RESTARTFROMLIST.LIST><DATE>20240401</DATE><RESTARTFROM>Monthly</RESTARTFROM>"
        "<PERIODBEGINNIGNUM>x</PERIODBEGINNIGNUM></RESTARTFROMLIST.LIST>"
        "<RESTARTFROMLIST.LIST><DATE>20230401</DATE><RESTARTFROM>Yearly</RESTARTFROM>"
        "<PERIODBEGINNIGNUM> 5</PERIODBEGINNIGNUM><WIDTHOFNUMBER>9</WIDTHOFNUMBER></RESTARTFROMLIST.LIST>"
        "<RESTARTFROMLIST.LIST><DATE>20230231</DATE></RESTARTFROMLIST.LIST>"
        "<NAME>DEFAULT</NAME><NUMBERINGMETHOD> Automatic (Manual Override) </NUMBERINGMETHOD>"
        "<PREFILLZERO>yes</PREFILLZERO>"
        "</VOUCHERNUMBERSERIES.LIST></VOUCHERTYPE>";
    // The second series is expected: its name is DEFAULT in any letter case. The first one is
    // called Branch, and the "Default" inside its prefix list must not be mistaken for its name.
    NumberingSeries expected;
    expected.method = "Automatic (Manual Override)";
    // The element lists 2024 before 2023, and the result is sorted by date. The entry dated
    // 2023-04-01 is dropped because the date is not eight digits.
    expected.prefixes = {{"20230401", "INV/"}, {"20240401", "PUR/"}};
    // A suffix without a name is kept as an empty one, since it may end an earlier suffix from
    // that date on.
    expected.suffixes = {{"20230401", ""}};
    // The beginning number "x" is unreadable and becomes 1, and " 5" is read as 5. The entry dated
    // 31 February is dropped.
    expected.periods = {{"20230401", "Yearly", 5}, {"20240401", "Monthly", 1}};
    // The 9 stands inside a restart entry, so it must not become the width of the series.
    expected.width = 0;
    // The element gives no beginning number for the series itself, so it falls back to 1.
    expected.beginning_number = 1;
    // The flag is read without regard to letter case.
    expected.zero_fill = true;
    EXPECT_EQ(parse_numbering_series(element), expected);
}

TEST(VoucherSeriesReading, WhichOfSeveralSeriesIsTaken) {
    // Each series gets its own width, so the width that comes back tells which series was taken.
    const auto series = [](const char* name, const char* width) {
        return std::string("<VOUCHERNUMBERSERIES.LIST><NAME>") + name +
               "</NAME><WIDTHOFNUMBER>" + width + "</WIDTHOFNUMBER></VOUCHERNUMBERSERIES.LIST>";
    };
    // No series taken comes back as an empty value, which keeps it apart from a series whose width
    // is 0.
    const auto width_of = [](const std::string& element) -> std::optional<std::uint32_t> {
        const auto parsed = parse_numbering_series(element);
        return parsed ? std::optional(parsed->width) : std::nullopt;
    };
    EXPECT_EQ(width_of(series("Branch", "3")), 3U) << "a single series is taken whatever its name";
    // Among several series the one named Default is taken in any letter case, and the first of two
    // such names wins: 5, not 6.
    EXPECT_EQ(width_of(series("Branch", "3") + series("default", "5") + series("Default", "6")), 5U);
    // With several series and none called Default there is no rule for choosing, so none is taken.
    EXPECT_EQ(width_of(series("Branch", "3") + series("Counter", "4")), std::nullopt);
    // A type without any series list has no series either; its own name does not stand in for one.
    EXPECT_EQ(width_of("<NAME>Purchase</NAME>"), std::nullopt);
    EXPECT_EQ(width_of("<VOUCHERNUMBERSERIES.LIST ATTR=\"1\"><NAME>Default</NAME></VOUCHERNUMBERSERIES.LIST>"),
              std::nullopt)
        << "only bare series lists count";
}

// A type as the company's voucher types hold it: name, reserved name (empty for none), parent.
tally_client::TallyVoucherType voucher_type(std::string name, std::string reserved,
                                            std::optional<std::string> parent) {
    // The struct holds the parent before the reserved name, the other way round from the
    // parameters. An empty reserved name becomes a missing value.
    return tally_client::TallyVoucherType{
        std::move(name), std::move(parent),
        reserved.empty() ? std::nullopt : std::optional<std::string>(std::move(reserved))};
}

TEST(VoucherSeriesTypes, ResolutionAmongTheTypesOfAnAnswer) {
    // The company's voucher types as the one reader reads them: TallyPrime's "not set" parent,
    // a decoded name, a second spelling of a name (the first wins), a blank name, a type that
    // is its own parent and one written without a NAME attribute.
    const auto types = tally_client::read_voucher_types(
        "<VOUCHERTYPE NAME=\"Purchase\" RESERVEDNAME=\"Purchase\"><PARENT>&#4; Primary</PARENT></VOUCHERTYPE>"
        "<VOUCHERTYPE NAME=\"Local &amp; Import\" RESERVEDNAME=\"\"><PARENT TYPE=\"String\"> Purchase </PARENT></VOUCHERTYPE>"
        "<VOUCHERTYPE NAME=\"PURCHASE\" RESERVEDNAME=\"\"><PARENT>Sales</PARENT></VOUCHERTYPE>"
        "<VOUCHERTYPE NAME=\" \" RESERVEDNAME=\"\"><PARENT>Purchase</PARENT></VOUCHERTYPE>"
        "<VOUCHERTYPE NAME=\"Loop\" RESERVEDNAME=\"\"><PARENT>loop</PARENT></VOUCHERTYPE>"
        "<VOUCHERTYPE><NAME>Bare</NAME><PARENT>Purchase</PARENT></VOUCHERTYPE>");
    // The expected text is the type's own spelling and not the one asked for, because that is the
    // name the voucher is posted under.
    const struct {
        const char* wanted;
        std::expected<std::string, std::string> expected;
    } cases[] = {
        {"local & import", "Local & Import"},
        {"purchase", "Purchase"},
        {"Bare", "Bare"},
        {"Loop", std::unexpected("Loop is not a Purchase voucher type.")},
        {" ", std::unexpected("No voucher type named .")},
    };
    // "purchase" finds the first entry although a later PURCHASE has Sales as its parent. Loop
    // must end in a refusal and not in an endless walk. A blank name is trimmed to nothing and
    // finds no type, even though the answer holds a type with a blank name.
    for (const auto& test : cases) {
        EXPECT_EQ(resolve_among_voucher_types(types, test.wanted), test.expected) << test.wanted;
    }
}

// A type counts as a purchase type by its reserved name, or else by a chain of parents that leads
// to Purchase. The entries cover the ways such a chain can fail: a parent that is not there, two
// types that name each other, and no parent at all.
TEST(VoucherSeriesTypes, ResolutionAmongTypes) {
    std::vector<tally_client::TallyVoucherType> entries = {
        voucher_type("Purchase", "Purchase", std::nullopt),
        voucher_type("Local Purchase", "", "Purchase"),
        voucher_type("Bought", "Purchase", "Sales"),
        voucher_type("Odd", "Sales", "Purchase"),
        voucher_type("Sales", "Sales", std::nullopt),
        voucher_type("Orphan", "", "Missing"),
        voucher_type("Ping", "", "Pong"),
        voucher_type("Pong", "", "Ping"),
        voucher_type("Own", "", std::nullopt),
        voucher_type("purchase copy", "", "purchase"),
    };
    // Chain0 is 20 entries from Purchase (itself and 19 ancestors), Chain-1 one further.
    for (int step = 19; step >= 1; --step) {
        // Step 19 hangs on Purchase and each lower step on the next higher one, so the walk from
        // Chain1 passes Chain2 to Chain19 and meets Purchase as its twentieth entry.
        entries.push_back(voucher_type("Chain" + std::to_string(step), "",
                                       step == 19 ? std::string("Purchase")
                                                  : "Chain" + std::to_string(step + 1)));
    }
    entries.push_back(voucher_type("Chain0", "", "Chain1"));
    // From here Purchase would be the twenty-second entry of the walk. Chain1 is accepted and this
    // one refused, so the limit on the length of a chain lies between them.
    entries.push_back(voucher_type("Chain-1", "", "Chain0"));
    const struct {
        const char* wanted;
        std::expected<std::string, std::string> expected;
    } cases[] = {
        {" local purchase ", "Local Purchase"},
        {"BOUGHT", "Bought"},
        {"purchase copy", "purchase copy"},
        {"Chain1", "Chain1"},
        {"Chain-1", std::unexpected("Chain-1 is not a Purchase voucher type.")},
        {"Odd", std::unexpected("Odd is not a Purchase voucher type.")},
        {"Sales", std::unexpected("Sales is not a Purchase voucher type.")},
        {"Orphan", std::unexpected("Orphan is not a Purchase voucher type.")},
        {"Ping", std::unexpected("Ping is not a Purchase voucher type.")},
        {"Own", std::unexpected("Own is not a Purchase voucher type.")},
        {" Nothing ", std::unexpected("No voucher type named Nothing.")},
    };
    // The reserved name outranks the parent: Bought is reserved as Purchase and accepted under
    // Sales, while Odd is reserved as Sales and refused under Purchase. Parents are matched
    // without regard to letter case, which is why "purchase copy" passes.
    for (const auto& test : cases) {
        EXPECT_EQ(resolve_among_voucher_types(entries, test.wanted), test.expected) << test.wanted;
    }
    // An empty list gives the same message as a name that is not in it.
    EXPECT_EQ(resolve_among_voucher_types({}, "Local"),
              std::unexpected(std::string("No voucher type named Local.")));
}

// Fixture for the functions that send requests. Every test gets a fresh double with the voucher
// series company, so the request list starts empty and can be checked by index and count.
class VoucherSeriesDouble : public ::testing::Test {
  protected:
    // Static because it supplies the initial value of a member while the fixture is still being
    // built.
    static std::vector<fakes::FakeCompany> companies() {
        auto loaded = fakes::load_fake_companies_file(fakes::voucher_series_company_fixture_path());
        EXPECT_TRUE(loaded.has_value()) << loaded.error();
        return loaded.value_or(std::vector<fakes::FakeCompany>{});
    }

    // The texts keep the order in which the requests arrived, which the checks by index rely on.
    std::vector<std::string> request_texts() const {
        std::vector<std::string> texts;
        for (const auto& request : tally.fake->requests()) {
            texts.push_back(request.text.value_or(""));
        }
        return texts;
    }

    masters::MastersFakeTally tally{companies()};
    // Refers into the double above, so it must stay declared after it: members are initialised in
    // the order of their declaration.
    tally::GatewayRuntime& runtime = tally.harness.runtime;
};

TEST_F(VoucherSeriesDouble, PurchaseNeedsNoRequest) {
    // A missing or blank type means Purchase, and any spelling of Purchase comes back in its
    // standard form. Neither needs the company's list of types, so the double must not be asked.
    for (const std::optional<std::string>& wanted :
         {std::optional<std::string>{}, std::optional<std::string>{"  "},
          std::optional<std::string>{"PURCHASE"}, std::optional<std::string>{" purchase "}}) {
        EXPECT_EQ(resolve_voucher_type(tally.connection(), "ACME Traders", wanted, runtime), "Purchase");
    }
    EXPECT_TRUE(tally.fake->requests().empty());
}

TEST_F(VoucherSeriesDouble, TypesAndSeriesFromTheDouble) {
    // The company's voucher types are read once and kept with its other masters.
    tally::TallyState masters;
    // The state passed last is where the voucher types are kept. This first call fills it with two
    // requests.
    EXPECT_EQ(resolve_voucher_type(tally.connection(), "ACME Traders", "local purchase", runtime,
                                   &masters),
              "Local Purchase");
    // Answered from the kept types, so it adds no request; the count of four below depends on
    // that.
    EXPECT_EQ(resolve_voucher_type(tally.connection(), "ACME Traders", "Sales", runtime, &masters),
              std::unexpected(std::string("Sales is not a Purchase voucher type.")));
    const auto series = fetch_voucher_series(tally.connection(), "ACME Traders", "Purchase", runtime);
    ASSERT_TRUE(series.has_value()) << series.error();
    ASSERT_TRUE(series->has_value());
    EXPECT_EQ((*series)->prefixes, (std::vector<SeriesAffix>{{"20230401", "INV/"}, {"20240401", "PUR/"}}));
    EXPECT_EQ((*series)->periods, (std::vector<NumberingPeriod>{{"20230401", "Yearly", 1}}));
    // The request succeeds, but the answer holds no series that can be used, which is an empty
    // optional and not an error.
    const auto none = fetch_voucher_series(tally.connection(), "ACME Traders", "Local Purchase", runtime);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(none->has_value());
    const auto texts = request_texts();
    // Two requests for the masters, none for the second resolution and one for each series. It is
    // fatal because the lines below index into the list.
    ASSERT_EQ(texts.size(), 4U);
    EXPECT_NE(texts[0].find("<ID>CustomVoucherTypeCollection</ID>"), std::string::npos);
    EXPECT_NE(texts[1].find("<ID>CustomLedgerTaxCollection</ID>"), std::string::npos);
    // The request for the series asks for the one type by name.
    EXPECT_NE(texts[2].find("$Name = \"Purchase\""), std::string::npos);
    EXPECT_NE(texts[2].find("<FETCH>Name, NumberingMethod, VoucherNumberSeries.*</FETCH>"),
              std::string::npos);
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
}

TEST_F(VoucherSeriesDouble, UsedNumbersOfTheWindow) {
    const NumberingWindow year = window("PUR/", "", "20240401", "20250331");
    // The list is limited by type and date but not by prefix, so INV/99 and 13 are in it; sorting
    // them out is left to match_series_number. Among these the next number after PUR/12 would be
    // 13.
    EXPECT_EQ(fetch_used_voucher_numbers(tally.connection(), "ACME Traders", "Purchase", year, runtime),
              (std::vector<std::string>{"PUR/0007", "PUR/12", "PUR/12A", "INV/99", "13"}));
    const auto texts = request_texts();
    ASSERT_EQ(texts.size(), 1U);
    // The first and last day of the window become the period of the request.
    EXPECT_NE(texts[0].find("<SVFROMDATE TYPE=\"Date\">01-Apr-2024</SVFROMDATE>"
                            "<SVTODATE TYPE=\"Date\">31-Mar-2025</SVTODATE>"),
              std::string::npos);
    EXPECT_NE(texts[0].find("<SVCURRENTCOMPANY>ACME Traders</SVCURRENTCOMPANY>"), std::string::npos);
}

TEST_F(VoucherSeriesDouble, UsedNumbersRequestAndItsRefusal) {
    // Names with special characters show both kinds of escaping. In the company name the ampersand
    // is escaped for XML. In the formula the type stands between quotes, so its own quote is
    // removed and only the angle bracket is escaped.
    const auto request = build_used_voucher_numbers_request(
        "A&B", "Bad\"Type<", window("", "", "20240229", "20991231"));
    ASSERT_TRUE(request.has_value());
    // The whole text is compared, so any change in the order or the fields of the request has to
    // be made here too.
    EXPECT_EQ(*request,
              "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>"
              "<TYPE>Collection</TYPE><ID>PayableVchNumbers</ID></HEADER><BODY><DESC>"
              "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>"
              "<SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY>"
              "<SVFROMDATE TYPE=\"Date\">29-Feb-2024</SVFROMDATE>"
              "<SVTODATE TYPE=\"Date\">31-Dec-2099</SVTODATE></STATICVARIABLES><TDL><TDLMESSAGE>"
              "<COLLECTION NAME=\"PayableVchNumbers\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE>"
              "<NATIVEMETHOD>VoucherNumber</NATIVEMETHOD><FILTER>PayableVchNumbersType</FILTER>"
              "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"PayableVchNumbersType\">"
              "$VoucherTypeName = \"BadType&lt;\"</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
    // The window's start is not an eight-digit date, so the fetch ends with an error that names
    // both dates, before anything is sent.
    EXPECT_EQ(fetch_used_voucher_numbers(tally.connection(), "ACME Traders", "Purchase",
                                         window("", "", "2024-04-01", "20250331"), runtime),
              std::unexpected(std::string("Bad numbering period 2024-04-01 to 20250331")));
    EXPECT_TRUE(tally.fake->requests().empty());
    // Only the first voucher counts, with its number trimmed. The second has no number, and the
    // third has no VCHTYPE attribute.
    EXPECT_EQ(read_used_voucher_numbers(
                  "<VOUCHER VCHTYPE=\"Purchase\"><VOUCHERNUMBER> 7 </VOUCHERNUMBER></VOUCHER>"
                  "<VOUCHER VCHTYPE=\"Purchase\"></VOUCHER>"
                  "<VOUCHER><VOUCHERNUMBER>8</VOUCHERNUMBER></VOUCHER>"),
              std::vector<std::string>{"7"});
}

TEST_F(VoucherSeriesDouble, RequestFailuresPassUp) {
    // Two failing answers are scripted because the second fetch has to meet a 503 of its own.
    tally.fake->script(fakes::FakeAnswer::text("busy", 503));
    tally.fake->script(fakes::FakeAnswer::text("busy", 503));
    // Local Purchase is asked for because Purchase itself would be resolved without a request and
    // could not fail.
    const auto type = resolve_voucher_type(tally.connection(), "ACME Traders", "Local Purchase", runtime);
    ASSERT_FALSE(type.has_value());
    EXPECT_NE(type.error().find("503"), std::string::npos) << type.error();
    const auto series = fetch_voucher_series(tally.connection(), "ACME Traders", "Purchase", runtime);
    ASSERT_FALSE(series.has_value());
    // Both functions hand on the error of the request unchanged, so the two texts are the same.
    EXPECT_EQ(series.error(), type.error());
}

}  // namespace
}  // namespace zorvane::payables
