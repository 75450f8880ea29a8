// Every voucher of a company in a period, read in calls of whole calendar months and joined
// in order, and the day book in front of it: the last such list kept for a minute in
// `DocumentsState`'s `DayBookCache`.
//
// A whole year in one export runs into the 120 s time-out for a busy company, and a time-out
// holds every TallyPrime call of the process back for 30 s; but each call also waits out the
// gateway's 250 ms spacing, so a month per call makes three quiet years cost nine seconds.
// One light call over the whole period first counts the vouchers of each month (their dates
// only); consecutive months then share a call while it holds at most `vouchers_per_call`
// vouchers, and a month of more is a call of its own. When the count cannot be read, every
// month is a call. Without a first day the period starts when the company's books begin, which
// TallyPrime is asked for; without a last day it ends today (local time, from the runtime's
// wall clock).
//
// The reads block the calling thread (a command-pool thread) for every gateway turn; other
// commands' calls may run between two months of one read. The day book's lock is never held
// while TallyPrime is read.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/day_book_cache.h"
#include "src/tally/gateway_client.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::masters {

using tally_client::TallyVoucher;

// The days of one call: `first` not after `last`. `month_chunks` gives one per calendar
// month; `joined_chunks` joins consecutive ones.
struct MonthChunk {
    std::chrono::year_month_day first;
    std::chrono::year_month_day last;

    friend bool operator==(const MonthChunk&, const MonthChunk&) = default;
};

// The text, trimmed, as a calendar day written YYYYMMDD (eight ASCII digits naming a day
// that exists); nothing otherwise.
[[nodiscard]] std::optional<std::chrono::year_month_day> read_calendar_day(std::string_view text);
[[nodiscard]] std::string write_calendar_day(std::chrono::year_month_day day);

// The period cut at month ends: the first chunk starts on `first`, each later one on the
// first of its month, the last ends on `last`. Empty when `first` is after `last`.
[[nodiscard]] std::vector<MonthChunk> month_chunks(std::chrono::year_month_day first,
                                                   std::chrono::year_month_day last);

// The most vouchers counted into one call of several months. (10,000 saved a call and its
// 250 ms turn at 10,000 vouchers, but its one answer took longer than two of 5,000 on a
// loaded machine, the program's processor time the same.)
inline constexpr std::size_t vouchers_per_call = 5000;

// Consecutive chunks joined while the vouchers counted in them (`counts[i]` for
// `chunks[i]`) stay at most `limit`; a chunk of more than `limit` starts a call of its own,
// which the quiet chunks after it (none counted) join. The chunks as they are when the counts
// do not match them one for one.
[[nodiscard]] std::vector<MonthChunk> joined_chunks(const std::vector<MonthChunk>& chunks,
                                                    const std::vector<std::size_t>& counts,
                                                    std::size_t limit = vouchers_per_call);

// The number of vouchers in each chunk from the answer of the dates-only voucher collection:
// every VOUCHER element's DATE (YYYYMMDD) counted in the chunk that holds it; dates outside
// every chunk are not counted.
[[nodiscard]] std::vector<std::size_t> count_in_chunks(std::string_view answer,
                                                       const std::vector<MonthChunk>& chunks);

// Today in the local time zone at `wall_clock_ms` (milliseconds since the Unix epoch).
[[nodiscard]] std::chrono::year_month_day local_calendar_day(std::int64_t wall_clock_ms);

// The first day of `company`'s books from the answer of the "BooksFrom" collection: the
// first COMPANY element whose NAME (references decoded, trimmed, full Unicode lower case)
// is the company's and whose BOOKSFROM is not blank. Fails with "Not a YYYYMMDD date: " and
// that text when it is no such day, or with `Tally did not say when the books of "{company}"
// begin.`.
[[nodiscard]] std::expected<std::chrono::year_month_day, std::string> read_books_from(
    std::string_view answer, std::string_view company);

// The vouchers between the two days (YYYYMMDD, both included), month by month, each month in
// TallyPrime's answer order (a call of several months is put in month order, stably). `company` serves only the books-begin lookup when `from` is
// absent: the company argument, else the gateway's configured company, else the client's
// current company. Any failing call ends the fetch with its display text; no partial list
// is answered. A first day after the last answers an empty list without a voucher call.
[[nodiscard]] std::expected<std::vector<TallyVoucher>, std::string> fetch_vouchers_in_chunks(
    const tally::GatewayClient& gateway, const std::optional<std::string>& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The read behind the day book: 120 s, operation "day_book", the connection's company.
[[nodiscard]] std::expected<std::vector<TallyVoucher>, std::string> day_book_blocking(
    const tally::TallyConnection& connection, const std::optional<std::string>& from,
    const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The vouchers of the list dated from `first` to `last` (YYYYMMDD, both included), in the
// list's order, when the list's own period (`held_from`, `held_to`) holds that period; all
// four days must be given and be calendar days. Nothing otherwise.
[[nodiscard]] std::optional<std::vector<TallyVoucher>> vouchers_within(
    const std::vector<TallyVoucher>& list, const std::optional<std::string>& held_from,
    const std::optional<std::string>& held_to, const std::optional<std::string>& first,
    const std::optional<std::string>& last);

// The day book of `company` (already chosen by the company gate) for the two days as the
// caller received them: the cached list when the cache holds one for the same key at most
// 60 s old; the part of it in the period when the cache holds a list at most 60 s old whose
// days (both given) hold the asked days (both given), so that narrowing the period of a list
// just read costs no TallyPrime call; else read and stored (unless the cache was cleared
// while it was read). A failed read leaves the cache as it was.
[[nodiscard]] std::expected<documents::SharedVouchers, std::string> fetch_day_book(
    documents::DayBookCache& cache, const tally::TallyState& state, const std::string& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
