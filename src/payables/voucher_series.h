// The voucher type a purchase is posted under and the number its numbering series gives the
// next voucher: which type descends from Purchase, which series the type numbers with, what
// that series has in force on a voucher date (prefix, suffix, the period whose numbers count,
// the first number, width and zero fill), which numbers vouchers of the type already carry
// in that period, and the next one.
//
// The system numbers a voucher itself only when the series' method is "Automatic (Manual
// Override)"; for any other method there is no window and the voucher goes to TallyPrime
// without a number of ours. Nothing is cached and nothing is reserved: every call reads
// TallyPrime again, and two callers at the same moment can choose the same number (the
// number is a forecast; TallyPrime's refusal of a duplicate is the caller's to handle).
//
// Dates are YYYYMMDD texts; calendar arithmetic works on whole dates (std::chrono), never on
// seconds, so month ends, leap days and the day before 1 January come out right.
//
// The readers are pure; the fetches block for their gateway calls (one request at a time
// through the gateway queue) and run on the command's own thread. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/posting/voucher_snapshot.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"
#include "tally_client/client/voucher_types.h"

namespace zorvane::payables {

using posting::SeriesAffix;

// One restart period of a series: from its date on, numbers count afresh as `restart` says
// ("Yearly", "Monthly", "Never", ...), starting at `beginning_number`.
struct NumberingPeriod {
    std::string date;
    std::string restart;
    std::uint32_t beginning_number = 1;

    friend bool operator==(const NumberingPeriod&, const NumberingPeriod&) = default;
};

// The numbering series of one voucher type. The three lists are sorted by date; entries
// with equal dates keep the order of TallyPrime's answer.
struct NumberingSeries {
    std::string method;
    std::vector<SeriesAffix> prefixes;
    std::vector<SeriesAffix> suffixes;
    std::vector<NumberingPeriod> periods;
    std::uint32_t width = 0;
    std::uint32_t beginning_number = 1;
    bool zero_fill = false;

    friend bool operator==(const NumberingSeries&, const NumberingSeries&) = default;
};

// The numbering in force on one voucher date: the numbers between `start` and `end` (both
// inclusive, YYYYMMDD) framed by `prefix` and `suffix` count; the first is
// `beginning_number` (at least 1).
struct NumberingWindow {
    std::string prefix;
    std::string suffix;
    std::string start;
    std::string end;
    std::uint32_t width = 0;
    std::uint32_t beginning_number = 1;
    bool zero_fill = false;

    friend bool operator==(const NumberingWindow&, const NumberingWindow&) = default;
};

// How many types the walk towards Purchase looks at: the wanted type and 19 ancestors.
inline constexpr int voucher_type_ancestry_steps = 20;

// The one method the system numbers by itself.
inline constexpr std::string_view automatic_manual_override = "Automatic (Manual Override)";

// The end of a window that never ends.
inline constexpr std::string_view open_window_end = "20991231";

// The trimmed text as a date that exists in the calendar, written YYYYMMDD; none otherwise.
[[nodiscard]] std::optional<std::string> parse_yyyymmdd(std::string_view text);

// The text of the first `tag` element (attributes allowed), trimmed, as an unsigned 32-bit
// decimal number with one optional leading "+"; none for anything else.
[[nodiscard]] std::optional<std::uint32_t> xml_tag_number(std::string_view element,
                                                          std::string_view tag);

// The dated items (DATE and NAME) of every bare `list_name` element, sorted by date with the
// answer's order kept for equal dates; items without a calendar date are left out.
[[nodiscard]] std::vector<SeriesAffix> xml_list_items(std::string_view element,
                                                      std::string_view list_name);

// The wanted type resolved among the company's voucher types: its name as TallyPrime spells
// it when it is, or descends within 20 steps from, the Purchase type (a type with a reserved
// name is what that name says; one without is Purchase when so named). Fails with "No voucher
// type named {}." or "{} is not a Purchase voucher type." (the trimmed wanted name).
[[nodiscard]] std::expected<std::string, std::string> resolve_among_voucher_types(
    const std::vector<tally_client::TallyVoucherType>& types, std::string_view wanted);

// The type to post under. Absent, blank or "purchase" in any case is "Purchase" without a
// request; otherwise the name is resolved as above among the company's voucher types, taken
// from the company masters (`masters_cache`, read there when missing). A read failure passes
// up as the client error's display text.
[[nodiscard]] std::expected<std::string, std::string> resolve_voucher_type(
    const tally::TallyConnection& connection, std::string_view company,
    const std::optional<std::string>& wanted,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime(),
    tally::TallyState* masters_cache = nullptr);

// The series of one VOUCHERTYPE element: its only VOUCHERNUMBERSERIES.LIST, or among several
// the first named "Default" (ASCII case aside); none without one that can be taken. The
// series' own fields are read with its dated lists cut out, so a NAME or DATE inside a list
// is never taken for the series' own.
[[nodiscard]] std::optional<NumberingSeries> parse_numbering_series(std::string_view element);

// The "PayableVchSeries" export of the type named so (double quotes removed, nothing else
// changed): the series of the first VOUCHERTYPE element that has one (with attributes
// first), or none. The export runner's failure passes up unchanged.
[[nodiscard]] std::expected<std::optional<NumberingSeries>, std::string> fetch_voucher_series(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view type_name, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// What the series has in force on the voucher date; none when the method is not "Automatic
// (Manual Override)" (trimmed, ASCII case aside), the date is no calendar date, nothing is in
// force, or the period restarts in a way the system does not number (such as "Weekly").
[[nodiscard]] std::optional<NumberingWindow> pick_numbering_series(const NumberingSeries& series,
                                                                   std::string_view voucher_date);

// The "PayableVchNumbers" Export request for vouchers of the type between the window's start
// and end, given as "01-Apr-2024". Fails with "Bad numbering period {} to {}" when either date
// is no calendar date.
[[nodiscard]] std::expected<std::string, std::string> build_used_voucher_numbers_request(
    std::string_view company, std::string_view type_name, const NumberingWindow& window);

// The VOUCHERNUMBER texts of the answer's VOUCHER elements with attributes, in answer order;
// vouchers without a number are left out.
[[nodiscard]] std::vector<std::string> read_used_voucher_numbers(std::string_view answer);

// The numbers vouchers of the type already carry inside the window: the request above sent
// through the export runner, whose failure passes up unchanged.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> fetch_used_voucher_numbers(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view type_name, const NumberingWindow& window,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The number between the window's prefix and suffix (bytes compared exactly) when the used
// number, trimmed, is prefix, at least one ASCII digit and suffix, and the digits stay within
// 32 bits; none otherwise.
[[nodiscard]] std::optional<std::uint32_t> match_series_number(const NumberingWindow& window,
                                                               std::string_view voucher_number);

// The highest number among the used numbers that match the window; none when none matches.
[[nodiscard]] std::optional<std::uint32_t> highest_series_number(
    const NumberingWindow& window, const std::vector<std::string>& used_numbers);

// The highest matching number plus one (the largest 32-bit value stays), never below the
// window's beginning number; the beginning number when nothing matches. Framed by prefix and
// suffix; with zero fill padded with zeros to the width (a longer number is not cut; widths
// above 65535 pad to 65535).
[[nodiscard]] std::string next_series_number(const NumberingWindow& window,
                                             const std::vector<std::string>& used_numbers);

// "AT" and 14 lower-case hexadecimal digits: the time as nanoseconds since the Unix epoch,
// its low 56 bits; a time before the epoch gives zeros.
[[nodiscard]] std::string nanos_text(std::chrono::system_clock::time_point when);
[[nodiscard]] std::string now_nanos_text();

}  // namespace zorvane::payables
