/*
 * Checks how a company and two optional days become a list of vouchers. The period is cut at month
 * ends, the vouchers' dates are counted per month, quiet months are joined, and one export is sent
 * per joined stretch; a short-lived cache then shares the finished list between callers. The small
 * helpers are tested with tables of cases. The fetch and cache tests run against a fake Tally and
 * assert both the vouchers returned and the exact calls logged, because saving calls is part of
 * the behaviour. Call counts add up within a test, so the order of its steps matters.
 */
#include "src/masters/day_book.h"

#include <gtest/gtest.h>

#include "src/masters/gateway_calls.h"
#include "tests/fakes/fake_xml.h"
#include "tests/src/masters/masters_fake_tally.h"

namespace zorvane::masters {
namespace {

using namespace std::chrono;

// The call to value() throws when the text is not a day, so a mistyped date stops the test instead
// of quietly testing another period.
year_month_day day_of(const char* text) {
    return read_calendar_day(text).value();
}

// Turns each chunk into "first-last" text, so a failed comparison prints readable periods. Both
// days belong to the chunk.
std::vector<std::string> written(const std::vector<MonthChunk>& chunks) {
    std::vector<std::string> texts;
    for (const MonthChunk& chunk : chunks) {
        texts.push_back(write_calendar_day(chunk.first) + "-" + write_calendar_day(chunk.last));
    }
    return texts;
}

TEST(MonthChunks, CutThePeriodAtMonthEnds) {
    struct Case {
        const char* first;
        const char* last;
        std::vector<std::string> chunks;
    };
    // The first two cases end February on the 29th and on the 28th, which shows the leap year is
    // honoured. 31 December to 1 January gives two chunks of one day each, and a first day after
    // the last gives no chunk instead of an error.
    const Case cases[] = {
        {"20240115", "20240310", {"20240115-20240131", "20240201-20240229", "20240301-20240310"}},
        {"20230201", "20230305", {"20230201-20230228", "20230301-20230305"}},
        {"20231231", "20240101", {"20231231-20231231", "20240101-20240101"}},
        {"20240610", "20240610", {"20240610-20240610"}},
        {"20240229", "20240229", {"20240229-20240229"}},
        {"20240611", "20240610", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(month_chunks(day_of(c.first), day_of(c.last))), c.chunks)
            << c.first << " " << c.last;
    }
    // April 2021 to March 2024 is three full years, so 3 x 12 = 36 chunks.
    EXPECT_EQ(month_chunks(day_of("20210401"), day_of("20240331")).size(), 36U);
}

TEST(CalendarDays, OnlyEightDigitsNamingARealDay) {
    struct Case {
        std::string text;
        std::optional<std::string> day;
    };
    // Blanks and tabs around the text are trimmed, but separators inside it are refused. The last
    // text has eight full-width digits, which are not ASCII digits and so do not make a day.
    const Case cases[] = {
        {"20240229", "20240229"}, {" 20240301\t", "20240301"}, {"20230229", std::nullopt},
        {"20241301", std::nullopt}, {"20240400", std::nullopt}, {"2024-03-31", std::nullopt},
        {"2024031", std::nullopt},  {"", std::nullopt},         {"２０２４０３０１", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto day = read_calendar_day(c.text);
        // The day is written back as text so that a refused input and a parsed one compare through
        // the same optional string.
        EXPECT_EQ(day ? std::optional(write_calendar_day(*day)) : std::nullopt, c.day) << c.text;
    }
    // Midday, so that the test holds in any time zone.
    EXPECT_EQ(write_calendar_day(local_calendar_day(1'718'452'800'000)), "20240615");
}

TEST(BooksFrom, TheNamedCompanysFirstDay) {
    // The entries need more than a plain text search: one has RESERVEDNAME ahead of NAME, two
    // carry escaped characters in the name, and two names differ only in case.
    const std::string answer =
        "<ENVELOPE><COLLECTION>"
        "<COMPANY NAME=\"Other\"><BOOKSFROM TYPE=\"Date\">20200401</BOOKSFROM></COMPANY>"
        "<COMPANY RESERVEDNAME=\"\" NAME=\"ACME Traders\"><BOOKSFROM>  </BOOKSFROM></COMPANY>"
        "<COMPANY NAME=\"ACME TRADERS\"><BOOKSFROM TYPE=\"Date\">20230401</BOOKSFROM></COMPANY>"
        "<COMPANY NAME=\"Smith &amp; Sons\"><BOOKSFROM>20220401</BOOKSFROM></COMPANY>"
        "<COMPANY NAME=\"&#921;ndia Co\"><BOOKSFROM>2022-04-01</BOOKSFROM></COMPANY>"
        "</COLLECTION></ENVELOPE>";
    struct Case {
        std::string company;
        std::string result;
    };
    // Names match after trimming and without regard to case, also beyond ASCII: the small iota
    // finds the capital one written as &#921;. A date that is present but malformed is an error of
    // its own, distinct from a company that is not found.
    const Case cases[] = {
        // The blank BOOKSFROM of the first match is passed over for the second.
        {" acme traders ", "20230401"},
        {"Smith & Sons", "20220401"},
        {"ιndia co", "Not a YYYYMMDD date: 2022-04-01"},
        {"Nobody", "Tally did not say when the books of \"Nobody\" begin."},
    };
    for (const Case& c : cases) {
        const auto day = read_books_from(answer, c.company);
        // Value and error are folded into one string, so a single table covers both outcomes.
        EXPECT_EQ(day ? write_calendar_day(*day) : day.error(), c.result) << c.company;
    }
}

// Runs the chunked fetch against a fresh fake for each test, with helpers that read back which
// periods were asked for.
struct ChunkedFetch : ::testing::Test {
    MastersFakeTally tally;

    // The SVFROMDATE and SVTODATE of every voucher export, in order.
    std::vector<std::string> voucher_periods() const {
        std::vector<std::string> periods;
        for (const fakes::RecordedRequest& request : tally.fake->requests()) {
            // Only voucher exports pass this test. The date count has another ID, so it does not
            // show up among the periods.
            if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "All Vouchers")) {
                const fakes::FakeXmlElement document = fakes::parse_fake_xml(request.text.value_or(""));
                auto text_of = [&](std::string_view name) {
                    const fakes::FakeXmlElement* element = document.find(name);
                    // A missing element becomes "?", so a request without a date fails the
                    // comparison visibly instead of crashing on a null pointer.
                    return element != nullptr ? element->text : std::string("?");
                };
                periods.push_back(text_of("SVFROMDATE") + " " + text_of("SVTODATE"));
            }
        }
        return periods;
    }

    // The company can come from the connection, from the argument, from both or from neither,
    // which is why the two are passed separately.
    std::expected<std::vector<TallyVoucher>, std::string> fetch(
        std::optional<std::string> connection_company, std::optional<std::string> company,
        std::optional<std::string> from, std::optional<std::string> to) {
        // The "day_book" label given here is the first word of each logged call that the tests
        // compare.
        auto gateway = open_gateway(tally.connection(std::move(connection_company)),
                                    tally::report_timeout, "day_book");
        EXPECT_TRUE(gateway.has_value());
        return fetch_vouchers_in_chunks(*gateway, company, from, to, tally.harness.runtime);
    }
};

TEST(JoinedChunks, QuietMonthsShareACallBusyOnesStandAlone) {
    // Six chunks: 15 to 30 April, four whole months, and 1 to 10 September. A case needs six
    // counts to match them.
    const auto months = month_chunks(day_of("20240415"), day_of("20240910"));
    struct Case {
        std::vector<std::size_t> counts;
        std::size_t limit;
        std::vector<std::string> calls;
    };
    // In the third case 2 + 3 reaches the limit of 5 and still fits; adding 1 would make 6, so
    // June starts anew. July's 9 does not fit with June's 1 and starts its own call, which August
    // joins with 0, while September's 4 does not. In the fourth case the second 6 starts a call
    // that the four empty months join.
    const Case cases[] = {
        {{1, 0, 3, 0, 0, 2}, 5000, {"20240415-20240910"}},
        {{0, 0, 0, 0, 0, 0}, 5000, {"20240415-20240910"}},
        // Up to the limit together; a month over it starts a call that only quiet months
        // join.
        {{2, 3, 1, 9, 0, 4}, 5, {"20240415-20240531", "20240601-20240630", "20240701-20240831",
                                 "20240901-20240910"}},
        {{6, 6, 0, 0, 0, 0}, 5, {"20240415-20240430", "20240501-20240910"}},
        // Counts that do not match the months: a month per call.
        {{1, 2}, 5000, written(months)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(joined_chunks(months, c.counts, c.limit)), c.calls);
    }
    // No months means no calls, also when the limit is left to its default.
    EXPECT_TRUE(joined_chunks({}, {}).empty());
}

TEST(JoinedChunks, TheDatesOfTheAnswerCountedByMonth) {
    // Three chunks, the first starting on 15 April and the last ending on 10 June, so the edges of
    // the period fall inside months.
    const auto months = month_chunks(day_of("20240415"), day_of("20240610"));
    // The counters block's bare VOUCHER is a count, not a voucher; dates outside the period
    // and texts that are no date are not counted.
    const std::string answer =
        "<ENVELOPE><DESC><CMPINFO><VOUCHER>9</VOUCHER></CMPINFO></DESC>"
        "<VOUCHER REMOTEID=\"a\"><DATE TYPE=\"Date\">20240415</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"b\"><DATE TYPE=\"Date\">20240430</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"c\"><DATE TYPE=\"Date\">20240610</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"d\"><DATE TYPE=\"Date\">20240611</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"e\"><DATE TYPE=\"Date\">20240414</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"f\"><DATE TYPE=\"Date\">2024-05-01</DATE></VOUCHER>"
        "<VOUCHER REMOTEID=\"g\"></VOUCHER></ENVELOPE>";
    // Vouchers a and b fall in April and c on the last day of the period, giving 2, 0 and 1.
    // Vouchers d and e miss the period by one day each, f has dashes in its date and g has no
    // date, so they add nothing.
    EXPECT_EQ(count_in_chunks(answer, months), (std::vector<std::size_t>{2, 0, 1}));
}

TEST_F(ChunkedFetch, TheDatesFirstThenQuietMonthsInOneCallJoinedInOrder) {
    // The period touches three months, so a count comes first. It finds few enough vouchers for a
    // single export to cover everything.
    const auto vouchers = fetch("ACME Traders", "ACME Traders", "20240415", "20240610");
    ASSERT_TRUE(vouchers.has_value()) << vouchers.error();
    EXPECT_EQ(voucher_periods(), std::vector<std::string>{"15-Apr-2024 10-Jun-2024"});
    std::vector<std::string> numbers;
    for (const TallyVoucher& voucher : *vouchers) {
        numbers.push_back(voucher.voucher_number.value_or(""));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"P-1", "R-1", "S-2", "P-7", "PY-2"}));
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"day_book post_xml",
                                                       "day_book get_vouchers_in_range"}));
    // The count asks for the dates only, over the whole period, of the company read.
    const auto count = tally.fake->requests().front();
    // The count is the first request sent, so front() is the one examined here.
    EXPECT_EQ(count.element_text("ID"), "PeriodVoucherDates");
    EXPECT_NE(count.text.value_or("").find("<TYPE>Voucher</TYPE>"), std::string::npos);
    EXPECT_EQ(count.element_text("FETCH"), "Date");
    // Requests carry days as 15-Apr-2024, although the caller gives them as YYYYMMDD.
    const fakes::FakeXmlElement document = fakes::parse_fake_xml(count.text.value_or(""));
    for (const auto& [name, text] : {std::pair{"SVFROMDATE", "15-Apr-2024"},
                                     std::pair{"SVTODATE", "10-Jun-2024"},
                                     std::pair{"SVCURRENTCOMPANY", "ACME Traders"}}) {
        const fakes::FakeXmlElement* element = document.find(name);
        ASSERT_NE(element, nullptr) << name;
        EXPECT_EQ(element->text, text);
    }
    // An empty list shows that the fake's model recognised what it was sent; otherwise a result
    // could rest on a request it did not understand.
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
    EXPECT_EQ(tally.harness.entries.front().timeout_ms, 120000);

    // A single month needs no count.
    tally.fake->clear_requests();
    // Requests and harness entries are two separate logs, so both are emptied before the next
    // fetch is judged.
    tally.harness.entries.clear();
    ASSERT_TRUE(fetch("ACME Traders", "ACME Traders", "20240601", "20240610").has_value());
    EXPECT_EQ(tally.calls(), std::vector<std::string>{"day_book get_vouchers_in_range"});
}

TEST_F(ChunkedFetch, WithoutAFirstDayTheBooksBeginWhereTallySays) {
    // With no last day given, the period ends on the clock's day, so the clock is fixed. Midday
    // keeps the local date at the 15th in nearly all time zones.
    tally.harness.wall_ms = 1'718'452'800'000;  // 15 June 2024, midday UTC
    const auto named = fetch(std::nullopt, " acme traders ", std::nullopt, std::nullopt);
    ASSERT_TRUE(named.has_value()) << named.error();
    EXPECT_EQ(named->size(), 7U);
    // The first post_xml asks for the first day of the books and the second counts the dates. The
    // order is forced, since the count needs a complete period.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"day_book post_xml", "day_book post_xml",
                                                       "day_book get_vouchers_in_range"}));
    EXPECT_EQ(voucher_periods().back(), "01-Apr-2024 15-Jun-2024");
    const auto books_from = tally.fake->requests().front();
    // The company name is sent trimmed but with the caller's letter case.
    EXPECT_EQ(books_from.element_text("SVCURRENTCOMPANY"), "acme traders");
    EXPECT_EQ(books_from.element_text("FETCH"), "Name, BooksFrom");

    // No company anywhere: the one TallyPrime has open, never a whole-history export.
    tally.fake->clear_requests();
    tally.harness.entries.clear();
    const auto open = fetch(std::nullopt, std::nullopt, std::nullopt, "20240630");
    ASSERT_TRUE(open.has_value()) << open.error();
    // Ending on 30 June instead of 15 June brings in two more vouchers, 9 against 7.
    EXPECT_EQ(open->size(), 9U);
    // The open company has to be resolved first, because the lookup of the first day matches by
    // company name.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"day_book resolve_current_company",
                                                       "day_book post_xml", "day_book post_xml",
                                                       "day_book get_vouchers_in_range"}));
    EXPECT_EQ(voucher_periods(), std::vector<std::string>{"01-Apr-2024 30-Jun-2024"});
    EXPECT_TRUE(tally.model.unanswered_requests().empty());
    // The company found is kept for the later calls: the list is asked for once.
    std::size_t company_lists = 0;
    for (const fakes::RecordedRequest& request : tally.fake->requests()) {
        company_lists += request.element_text("ID") == "SDKListOfCompanies" ? 1 : 0;
    }
    EXPECT_EQ(company_lists, 1U);
}

TEST_F(ChunkedFetch, BadDaysAndEmptyPeriodsCostNoVoucherCall) {
    struct Case {
        std::optional<std::string> from;
        std::optional<std::string> to;
        std::string error;
    };
    // In the second case both days are bad and the error names "y", so the last day is checked
    // before the first.
    const Case cases[] = {
        {"20240101", "2024-03-31", "Not a YYYYMMDD date: 2024-03-31"},
        {"x", "y", "Not a YYYYMMDD date: y"},
        {"20230229", "20240101", "Not a YYYYMMDD date: 20230229"},
    };
    for (const Case& c : cases) {
        const auto failed = fetch("ACME Traders", "ACME Traders", c.from, c.to);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), c.error);
    }
    // A first day after the last is a successful answer with no vouchers, not an error.
    const auto empty = fetch("ACME Traders", "ACME Traders", "20240611", "20240610");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    // Holds for the three bad inputs and the empty period together: days are settled before
    // anything is sent.
    EXPECT_EQ(tally.fake->request_count(), 0U);

    // A company TallyPrime has not loaded refuses the first-day lookup, which ends the fetch.
    const auto unknown = fetch("Beta Industries", "Beta Industries", std::nullopt, "20240610");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(),
              "The company \"Beta Industries\" is not open in TallyPrime. Open it in TallyPrime and "
              "try again.");
    // The refused lookup is the only entry logged in this test; neither a count nor an export
    // follows it.
    EXPECT_EQ(tally.calls(), std::vector<std::string>{"day_book post_xml"});
}

TEST_F(ChunkedFetch, WithoutTheCountAMonthPerCallAndAFailingMonthEndsTheWholeFetch) {
    int voucher_exports = 0;
    // The responder refuses the count and the second voucher export with a 503, and hands other
    // requests to the normal model.
    tally.fake->set_responder([&](const fakes::RecordedRequest& request) {
        if (request.element_text("ID") == "PeriodVoucherDates") {
            return std::optional<fakes::FakeAnswer>(fakes::FakeAnswer::text("busy", 503));
        }
        // The counter sits after the && so that it rises only for voucher exports; the second one
        // is May.
        if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "All Vouchers") &&
            ++voucher_exports == 2) {
            return std::optional<fakes::FakeAnswer>(fakes::FakeAnswer::text("busy", 503));
        }
        return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
    });
    // A refused count is not fatal: without usable counts each month gets its own call.
    const auto failed = fetch("ACME Traders", "ACME Traders", "20240401", "20240630");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "HTTP error: HTTP 503: busy");
    // April was read and May failed, so June is not asked for. The caller gets the error alone,
    // without April's vouchers, since a partial list could pass for a complete one.
    EXPECT_EQ(voucher_exports, 2);
    EXPECT_EQ(voucher_periods(), (std::vector<std::string>{"01-Apr-2024 30-Apr-2024",
                                                           "01-May-2024 31-May-2024"}));
}

// The tally member must stay first: members are built in declaration order, and state and cache
// are both constructed from its clock.
struct DayBook : ::testing::Test {
    MastersFakeTally tally;
    tally::TallyState state{tally.harness.clock};
    documents::DayBookCache cache{tally.harness.clock};

    // The day book reads its connection from the stored configuration, so that is pointed at the
    // fake's port before each test.
    void SetUp() override { tally::write_tally_config(state, "127.0.0.1", tally.fake->port()); }

    std::expected<documents::SharedVouchers, std::string> read(std::string company,
                                                               std::optional<std::string> from,
                                                               std::optional<std::string> to) {
        return fetch_day_book(cache, state, company, from, to, tally.harness.runtime);
    }
};

TEST_F(DayBook, TheSameQuestionWithinAMinuteReadsTallyOnce) {
    const auto first = read("ACME Traders", "20240401", "20240630");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ((*first)->size(), 9U);
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"day_book post_xml",
                                                       "day_book get_vouchers_in_range"}));

    // Exactly 60 seconds is still fresh; the end of this test shows that one nanosecond more is
    // not.
    tally.harness.clock.advance(seconds(60));
    const auto again = read("acme traders", "20240401", "20240630");
    ASSERT_TRUE(again.has_value());
    // Comparing pointers proves the same list is shared, not an equal copy, and that the company
    // part of the key ignores case.
    EXPECT_EQ(again->get(), first->get());
    EXPECT_EQ(tally.harness.entries.size(), 2U);

    // Another key reads again and replaces the entry; the first caller's list stays valid.
    ASSERT_TRUE(read("ACME Traders", std::nullopt, "20240630").has_value());
    // Leaving the first day open costs three calls (first day, count, export), so 2 becomes 5.
    EXPECT_EQ(tally.harness.entries.size(), 5U);
    // Callers hold shared ownership, so replacing the cache entry does not free a list that is
    // still in use.
    EXPECT_EQ((*first)->size(), 9U);
    EXPECT_EQ(cache.find("ACME Traders", "20240401", "20240630"), nullptr);

    // A failed read leaves the entry; its key is still served.
    const auto failed = read("ACME Traders", "20240401", "June");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Not a YYYYMMDD date: June");
    EXPECT_NE(cache.find("ACME Traders", std::nullopt, "20240630"), nullptr);

    // Past the minute (a nanosecond is enough) TallyPrime is read again.
    tally.harness.clock.advance(seconds(60) + nanoseconds(1));
    ASSERT_TRUE(read("ACME Traders", std::nullopt, "20240630").has_value());
    // Three more calls make 8, which also confirms that the failed read in between made none.
    EXPECT_EQ(tally.harness.entries.size(), 8U);
}

TEST_F(DayBook, APeriodInsideTheOneJustReadIsTakenFromItWithoutACall) {
    const auto wide = read("ACME Traders", "20240401", "20240630");
    ASSERT_TRUE(wide.has_value()) << wide.error();

    // What TallyPrime itself answers for the narrower periods, read apart.
    documents::DayBookCache apart{tally.harness.clock};
    // Joins guid and date, so both the choice of vouchers and their order are compared.
    auto guids = [](const documents::SharedVouchers& list) {
        std::vector<std::string> out;
        for (const TallyVoucher& voucher : *list) {
            out.push_back(voucher.guid + "@" + voucher.date);
        }
        return out;
    };
    struct Case {
        std::string from;
        std::string to;
    };
    // Covers a middle month, the whole period itself, a single day and a tail ending on the same
    // last day.
    for (const Case& c : {Case{"20240501", "20240531"}, Case{"20240401", "20240630"},
                          Case{"20240601", "20240601"}, Case{"20240615", "20240630"}}) {
        const auto calls = tally.harness.entries.size();
        const auto narrow = fetch_day_book(cache, state, "acme traders", c.from, c.to,
                                           tally.harness.runtime);
        ASSERT_TRUE(narrow.has_value()) << narrow.error();
        // The log has not grown, so the narrower period was cut from the wide list.
        EXPECT_EQ(tally.harness.entries.size(), calls) << c.from << "-" << c.to;
        const auto truth = fetch_day_book(apart, state, "ACME Traders", c.from, c.to,
                                          tally.harness.runtime);
        ASSERT_TRUE(truth.has_value()) << truth.error();
        EXPECT_EQ(guids(*narrow), guids(*truth)) << c.from << "-" << c.to;
        // Without this, the separate cache would keep April to June from the second case and cut
        // the third from it, so the comparison would no longer be with a real answer.
        apart.clear();
    }
    // Guards against a hollow pass, in which empty lists would match each other.
    EXPECT_FALSE((*wide)->empty());
    // The part taken last is kept: the same days again (a ledger picked next) share it.
    const auto part = read("ACME Traders", "20240615", "20240630");
    ASSERT_TRUE(part.has_value());
    // The second read returns the same pointer, so the cut part is not built again for each
    // request.
    EXPECT_EQ(read("ACME Traders", "20240615", "20240630")->get(), part->get());
    // The wider list stays in the slot for the next change.
    EXPECT_EQ(cache.find("ACME Traders", "20240401", "20240630").get(), wide->get());

    // Reaching outside it, or with a day left open, reads TallyPrime.
    for (const auto& [from, to] :
         std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {"20240331", "20240531"}, {"20240501", "20240701"}, {std::nullopt, "20240531"}}) {
        const auto before = tally.harness.entries.size();
        ASSERT_TRUE(read("ACME Traders", from, to).has_value());
        EXPECT_GT(tally.harness.entries.size(), before) << from.value_or("(none)") << "-" << *to;
        // A read outside the period replaces the wide entry, so it is read back here. Each round
        // then starts with April to June in the cache.
        ASSERT_TRUE(read("ACME Traders", "20240401", "20240630").has_value());
    }

    // Past the minute the narrower period is read afresh too.
    tally.harness.clock.advance(seconds(60) + nanoseconds(1));
    const auto before = tally.harness.entries.size();
    ASSERT_TRUE(read("ACME Traders", "20240501", "20240531").has_value());
    EXPECT_GT(tally.harness.entries.size(), before);
}

TEST_F(DayBook, AClearWhileTheVouchersAreReadStoresNothing) {
    // A post elsewhere goes through while this read waits for its vouchers.
    int voucher_exports = 0;
    // Clears the cache at the moment the first export arrives, after the read began and before it
    // can store its result.
    tally.fake->set_responder([&](const fakes::RecordedRequest& request) {
        if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "All Vouchers") &&
            ++voucher_exports == 1) {
            cache.clear();
        }
        return std::optional<fakes::FakeAnswer>(tally.model.answer(request));
    });
    const auto read_during_post = read("ACME Traders", "20240401", "20240630");
    ASSERT_TRUE(read_during_post.has_value()) << read_during_post.error();
    // The clearing affects only the cache; the caller still receives its full list.
    EXPECT_EQ((*read_during_post)->size(), 9U);
    // A list begun before the clearing may lack what was just posted, so it must not be stored
    // afterwards.
    EXPECT_FALSE(cache.holds_entry());

    const auto after = read("ACME Traders", "20240401", "20240630");
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(cache.holds_entry());
    // The second read had to export again, which proves that nothing from the first was reused.
    EXPECT_EQ(voucher_exports, 2);
}

}  // namespace
}  // namespace zorvane::masters
