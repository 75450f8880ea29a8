/*
 * Reads the vouchers of a period from TallyPrime in calls of whole or part months, and keeps the
 * result in a day book cache. `fetch_day_book` tries the cached period, then a wider cached one
 * cut down by `vouchers_within`, and last a read through `day_book_blocking`. That read settles
 * the first and last day, splits the period by month, counts the vouchers by date and joins quiet
 * neighbouring months before fetching them in order. Days travel as YYYYMMDD text, whose string
 * order is also date order; the counting and filtering steps depend on that.
 */
#include "src/masters/day_book.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>

#include "src/masters/gateway_calls.h"
#include "src/masters/voucher_search.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/voucher_operations.h"

namespace zorvane::masters {

using namespace std::chrono;

namespace {

constexpr std::string_view not_a_date_message = "Not a YYYYMMDD date: ";
constexpr std::string_view no_company_message =
    "TallyPrime has no company loaded, so it cannot say when the books begin. Name the company "
    "or load it in TallyPrime.";

std::string not_a_date(std::string_view text) {
    return std::string(not_a_date_message).append(text);
}

// The company whose books-begin date is asked for: the argument, else the configured one,
// else the one TallyPrime has open (the client keeps it for its later calls).
std::expected<std::string, std::string> books_company(const tally::GatewayClient& gateway,
                                                      const std::optional<std::string>& company,
                                                      tally::GatewayRuntime& runtime) {
    // Pointers let the loop try both optionals in order of preference without copying them. A name
    // that is blank after trimming counts as absent and the next candidate is tried.
    for (const auto* candidate : {&company, &gateway.company}) {
        if (*candidate) {
            const std::string_view trimmed = util::trim_unicode_whitespace(**candidate);
            if (!trimmed.empty()) {
                return std::string(trimmed);
            }
        }
    }
    auto current = call_tally(
        gateway, "resolve_current_company",
        [](const tally_client::TallyClient& client) {
            return tally_client::resolve_current_company(client);
        },
        runtime);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // An unset answer becomes an empty string, so no open company and a blank name end in the same
    // message. The string needs its own variable because `trimmed` points into it.
    const std::string open_company = current->value_or("");
    const std::string_view trimmed = util::trim_unicode_whitespace(open_company);
    if (trimmed.empty()) {
        return std::unexpected(std::string(no_company_message));
    }
    return std::string(trimmed);
}

}  // namespace

// Reads YYYYMMDD with optional white space around it and gives nullopt for anything else. This is
// the one check of a day's text for bounds, voucher dates and books-begin dates alike.
std::optional<year_month_day> read_calendar_day(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    // Exactly eight ASCII digits must be left, which also keeps the fixed `substr` positions below
    // within range.
    if (trimmed.size() != 8 || !std::ranges::all_of(trimmed, [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (const char c : trimmed.substr(at, length)) {
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const year_month_day day{year{number(0, 4)}, month{static_cast<unsigned>(number(4, 2))},
                             std::chrono::day{static_cast<unsigned>(number(6, 2))}};
    // Digits alone do not make a day: "20240229" passes, while "20230229" and "20241301" are
    // turned down here.
    if (!day.ok()) {
        return std::nullopt;
    }
    return day;
}

// The zero padding gives four-digit years a fixed width of eight, so comparing two such texts
// compares the days. Without it "202435" would sort after "20241231".
std::string write_calendar_day(year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// Splits the period, both ends included, at month ends. 15 January to 10 March 2024 gives 15 to 31
// January, 1 to 29 February and 1 to 10 March. A first day after the last gives an empty list.
std::vector<MonthChunk> month_chunks(year_month_day first, year_month_day last) {
    std::vector<MonthChunk> chunks;
    for (year_month_day start = first; start <= last;) {
        const year_month_day month_end{year_month_day_last{start.year(),
                                                           month_day_last{start.month()}}};
        chunks.push_back(MonthChunk{start, std::min(month_end, last)});
        // The step is made on year and month, so December carries into January of the next year,
        // and day 1 exists in every month. Adding a month to a 31st could give a day that does not
        // exist.
        const year_month next = year_month{start.year(), start.month()} + months{1};
        start = year_month_day{next / std::chrono::day{1}};
    }
    return chunks;
}

// Joins neighbouring months from left to right while their voucher total stays within `limit`.
// With a limit of 100 and counts 40, 50, 30, 0, 200 the calls cover months 1 to 2, 3 to 4, and 5.
// A month above the limit is not split and may exceed it on its own. The calls still cover the
// same days without gaps or overlaps.
std::vector<MonthChunk> joined_chunks(const std::vector<MonthChunk>& chunks,
                                      const std::vector<std::size_t>& counts, std::size_t limit) {
    // The counts are matched to the months by position, so lists of different length cannot be
    // used and the months stay unjoined.
    if (counts.size() != chunks.size()) {
        return chunks;
    }
    std::vector<MonthChunk> calls;
    std::size_t in_call = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // A quiet month adds nothing to the call before it, however full that is.
        if (!calls.empty() && (counts[i] == 0 || in_call + counts[i] <= limit)) {
            calls.back().last = chunks[i].last;
            in_call += counts[i];
            continue;
        }
        calls.push_back(chunks[i]);
        in_call = counts[i];
    }
    return calls;
}

// Counts the dated vouchers of each chunk, giving one count per chunk in the same order. The
// chunks must be ascending and adjoining, because a voucher is placed by the chunks' last days
// alone.
std::vector<std::size_t> count_in_chunks(std::string_view answer,
                                         const std::vector<MonthChunk>& chunks) {
    std::vector<std::size_t> counts(chunks.size(), 0);
    std::vector<std::string> lasts;
    lasts.reserve(chunks.size());
    for (const MonthChunk& chunk : chunks) {
        lasts.push_back(write_calendar_day(chunk.last));
    }
    const std::string first = chunks.empty() ? std::string() : write_calendar_day(chunks.front().first);
    // Only the opening tag with attributes: the counters block's bare <VOUCHER> is a count.
    for (const std::string_view voucher : tally::xml_tag_bodies(answer, "VOUCHER")) {
        // A voucher without a date, with an unreadable one or with one before the period is left
        // out; the lower bound must be tested here, as the search below would put an earlier day
        // into the first chunk.
        const auto date = tally::xml_first_tag_text(voucher, "DATE");
        if (!date || !read_calendar_day(*date) || *date < first) {
            continue;
        }
        // Finds the first chunk that ends on or after the voucher's day. With last days 20240131,
        // 20240229 and 20240331, the date 20240215 lands on index 1. A day after the last chunk
        // finds the end and is not counted.
        const auto chunk = std::ranges::lower_bound(lasts, *date);
        if (chunk != lasts.end()) {
            ++counts[static_cast<std::size_t>(chunk - lasts.begin())];
        }
    }
    return counts;
}

year_month_day local_calendar_day(std::int64_t wall_clock_ms) {
    // Rounds down to whole seconds on both sides of 1970: -1 ms gives -1 s and -1001 ms gives -2
    // s, where plain division would round towards zero.
    const std::time_t seconds = static_cast<std::time_t>(
        wall_clock_ms >= 0 ? wall_clock_ms / 1000 : -((-wall_clock_ms + 999) / 1000));
    std::tm local{};
    // The day is that of the machine's own time zone, so near midnight it can differ from the UTC
    // day. `tm_year` counts from 1900 and `tm_mon` from 0, hence the additions below.
    localtime_r(&seconds, &local);
    return year_month_day{year{local.tm_year + 1900},
                          month{static_cast<unsigned>(local.tm_mon + 1)},
                          std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::expected<year_month_day, std::string> read_books_from(std::string_view answer,
                                                           std::string_view company) {
    const std::string_view wanted_trimmed = util::trim_unicode_whitespace(company);
    const std::string wanted = util::to_lower_full(wanted_trimmed);
    std::string_view companies = answer;
    constexpr std::string_view collection = "<COLLECTION>";
    // When the answer has a `<COLLECTION>` tag, the search starts behind it, so COMPANY elements
    // ahead of it are not taken for results. Without the tag the whole answer is searched.
    if (const std::size_t at = answer.find(collection); at != std::string_view::npos) {
        companies = answer.substr(at + collection.size());
    }
    for (const std::string_view element : tally::xml_tag_bodies(companies, "COMPANY")) {
        const std::string name = tally::xml_attribute_text(element, "NAME").value_or("");
        // Names are compared trimmed and in lower case on both sides, and a missing NAME counts as
        // empty.
        if (util::to_lower_full(util::trim_unicode_whitespace(name)) != wanted) {
            continue;
        }
        const auto books_from = tally::xml_first_tag_text(element, "BOOKSFROM");
        // A matching company without a BOOKSFROM is passed over and the search goes on, whereas
        // one with an unreadable date ends it with an error that quotes the text.
        if (!books_from) {
            continue;
        }
        const auto day = read_calendar_day(*books_from);
        if (!day) {
            return std::unexpected(not_a_date(*books_from));
        }
        return *day;
    }
    std::string message = "Tally did not say when the books of \"";
    message.append(wanted_trimmed).append("\" begin.");
    return std::unexpected(std::move(message));
}

std::expected<std::vector<TallyVoucher>, std::string> fetch_vouchers_in_chunks(
    const tally::GatewayClient& gateway, const std::optional<std::string>& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime) {
    // The last day is checked first, so with two bad days the message names the last one.
    year_month_day last;
    if (to) {
        const auto day = read_calendar_day(*to);
        if (!day) {
            return std::unexpected(not_a_date(*to));
        }
        last = *day;
    } else {
        // Without an end the period runs to today, by the runtime's clock and the local calendar.
        last = local_calendar_day(runtime.wall_clock_ms());
    }
    year_month_day first;
    if (from) {
        const auto day = read_calendar_day(*from);
        if (!day) {
            return std::unexpected(not_a_date(*from));
        }
        first = *day;
    } else {
        // Never the whole history in one call: that runs into the time-out for any company
        // with a few years of books.
        auto name = books_company(gateway, company, runtime);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        const std::string envelope = tally::build_collection_request(
            *name, "BooksFrom", "Company", "Name, BooksFrom", std::nullopt);
        auto answer = tally::run_raw_tally_request(gateway, envelope, runtime);
        if (!answer) {
            return std::unexpected(tally_client::describe_tally_error(answer.error()));
        }
        auto day = read_books_from(*answer, *name);
        if (!day) {
            return std::unexpected(std::move(day.error()));
        }
        first = *day;
    }

    std::vector<MonthChunk> calls = month_chunks(first, last);
    // A period within one month has nothing to join, so the extra request for dates is not made.
    // If the first day is after the last there are no calls at all, and the result is an empty
    // list.
    if (calls.size() > 1) {
        // The dates of the period's vouchers, to join quiet months into one call. A failure
        // leaves a month per call, and the month reads report any fault themselves.
        const std::string envelope = tally::collection_request_head(
                                         gateway.company.value_or(""),
                                         "PeriodVoucherDates", "Voucher", "Date",
                                         tally::sv_period_xml(format_tally_date(first),
                                                              format_tally_date(last))) +
                                     "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
        if (auto answer = tally::run_raw_tally_request(gateway, envelope, runtime)) {
            calls = joined_chunks(calls, count_in_chunks(*answer, calls));
        }
    }

    std::vector<TallyVoucher> vouchers;
    // The result is all or nothing: a failed call returns its error and drops the vouchers of the
    // calls before it.
    for (const MonthChunk& chunk : calls) {
        const std::string chunk_from = write_calendar_day(chunk.first);
        const std::string chunk_to = write_calendar_day(chunk.last);
        auto month = call_tally(
            gateway, "get_vouchers_in_range",
            [&](const tally_client::TallyClient& client) {
                return tally_client::get_vouchers_in_range(client, chunk_from, chunk_to);
            },
            runtime);
        if (!month) {
            return std::unexpected(std::move(month.error()));
        }
        // Months in order, each in TallyPrime's answer order, as a call per month gives them.
        std::ranges::stable_sort(*month, {}, [](const TallyVoucher& voucher) {
            // The key is the YYYYMM part, since one joined call can span several months. Dates
            // 20240310, 20240305, 20240201 come out as 20240201, 20240310, 20240305: months
            // ascend, while the stable sort leaves March in the order received.
            return std::string_view(voucher.date).substr(0, 6);
        });
        if (vouchers.empty()) {
            vouchers = std::move(*month);
        } else {
            vouchers.insert(vouchers.end(), std::make_move_iterator(month->begin()),
                            std::make_move_iterator(month->end()));
        }
    }
    return vouchers;
}

std::expected<std::vector<TallyVoucher>, std::string> day_book_blocking(
    const tally::TallyConnection& connection, const std::optional<std::string>& from,
    const std::optional<std::string>& to, tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::report_timeout, "day_book");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    return fetch_vouchers_in_chunks(*gateway, connection.company, from, to, runtime);
}

// Cuts the wanted period out of a list held for another one. Nullopt means the held list cannot
// answer the question, while an empty list is a real answer: no vouchers on those days.
std::optional<std::vector<TallyVoucher>> vouchers_within(
    const std::vector<TallyVoucher>& list, const std::optional<std::string>& held_from,
    const std::optional<std::string>& held_to, const std::optional<std::string>& first,
    const std::optional<std::string>& last) {
    // An open bound stands for today or the day the books begin, which cannot be compared here, so
    // all four must be given.
    if (!held_from || !held_to || !first || !last) {
        return std::nullopt;
    }
    const auto held_first = read_calendar_day(*held_from);
    const auto held_last = read_calendar_day(*held_to);
    const auto wanted_first = read_calendar_day(*first);
    const auto wanted_last = read_calendar_day(*last);
    if (!held_first || !held_last || !wanted_first || !wanted_last ||
        *wanted_first < *held_first || *wanted_last > *held_last) {
        return std::nullopt;
    }
    // The bounds are written afresh from the parsed days, so white space around the caller's text
    // cannot upset the string comparison below.
    const std::string lowest = write_calendar_day(*wanted_first);
    const std::string highest = write_calendar_day(*wanted_last);
    std::vector<TallyVoucher> within;
    for (const TallyVoucher& voucher : list) {
        const auto day = read_calendar_day(voucher.date);
        if (!day) {
            continue;
        }
        const std::string written = write_calendar_day(*day);
        if (written >= lowest && written <= highest) {
            within.push_back(voucher);
        }
    }
    return within;
}

std::expected<documents::SharedVouchers, std::string> fetch_day_book(
    documents::DayBookCache& cache, const tally::TallyState& state, const std::string& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime) {
    if (auto cached = cache.find(company, from, to)) {
        return cached;
    }
    // A period inside the one just read: its part of that list, and the slot keeps the
    // wider list for the next change.
    if (const auto held = cache.fresh_entry(company)) {
        if (auto within = vouchers_within(*held->vouchers, held->from, held->to, from, to)) {
            auto part = std::make_shared<const std::vector<TallyVoucher>>(std::move(*within));
            // A ledger picked next asks for the same days: it finds this part.
            cache.keep_part(*held, from, to, part);
            return part;
        }
    }
    // Noted before the read: a write that empties the day book while TallyPrime is read
    // makes this list stale, and it must not be stored after the write.
    const auto generation = cache.generation();
    auto read = day_book_blocking(tally::tally_connection_for_company(state, company), from, to,
                                  runtime);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto shared = std::make_shared<const std::vector<TallyVoucher>>(std::move(*read));
    // The cache and the caller share one list through a pointer to const. The caller gets it even
    // if the cache declines to store it.
    cache.store_if_current(generation, company, from, to, shared);
    return shared;
}

}  // namespace zorvane::masters
