// The numbers vouchers of a type already carry in a window, and the next one.
#include <algorithm>
#include <limits>

#include "src/masters/day_book.h"
#include "src/masters/voucher_search.h"
#include "src/payables/voucher_series.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// The header's ID and the collection's NAME must both carry this text, and the filter formula is
// named by adding "Type" to it.
constexpr std::string_view used_numbers_id = "PayableVchNumbers";

// The widest zero fill written; a series asking for more gets this many digits.
constexpr std::uint32_t widest_zero_fill = 65535;

}  // namespace

// The window's dates are parsed and written again in Tally's form, so an unreadable date gives an
// error here and no request is built.
std::expected<std::string, std::string> build_used_voucher_numbers_request(
    std::string_view company, std::string_view type_name, const NumberingWindow& window) {
    const auto start = masters::read_calendar_day(window.start);
    const auto end = masters::read_calendar_day(window.end);
    if (!start || !end) {
        return std::unexpected("Bad numbering period " + window.start + " to " + window.end);
    }
    // The name goes inside a quoted string of the filter formula, and a quote in it would end that
    // string early.
    std::string name(type_name);
    std::erase(name, '"');
    const std::string id(used_numbers_id);
    std::string request;
    request += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST>";
    request += "<TYPE>Collection</TYPE><ID>" + id + "</ID></HEADER>";
    request += "<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
    request += tally::sv_current_company_xml(company);
    request += tally::sv_period_xml(masters::format_tally_date(*start),
                                    masters::format_tally_date(*end));
    request += "</STATICVARIABLES><TDL><TDLMESSAGE>";
    request += "<COLLECTION NAME=\"" + id + "\" ISMODIFY=\"No\"><TYPE>Voucher</TYPE>";
    request += "<NATIVEMETHOD>VoucherNumber</NATIVEMETHOD><FILTER>" + id + "Type</FILTER>";
    request += "</COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"" + id + "Type\">";
    request += tally::escape_xml_text("$VoucherTypeName = \"" + name + "\"");
    request += "</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
    return request;
}

// Vouchers without a VOUCHERNUMBER tag are left out; the rest keep the answer's order, duplicates
// included. An answer without vouchers gives an empty list.
std::vector<std::string> read_used_voucher_numbers(std::string_view answer) {
    std::vector<std::string> numbers;
    for (const std::string_view voucher : tally::xml_tag_bodies(answer, "VOUCHER")) {
        if (auto number = tally::xml_first_tag_text(voucher, "VOUCHERNUMBER")) {
            numbers.push_back(std::move(*number));
        }
    }
    return numbers;
}

// Errors of building and of running the request are passed on unchanged, so an empty list means
// the export ran and its answer held no numbers.
std::expected<std::vector<std::string>, std::string> fetch_used_voucher_numbers(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view type_name, const NumberingWindow& window, tally::GatewayRuntime& runtime) {
    const auto request = build_used_voucher_numbers_request(company, type_name, window);
    if (!request) {
        return std::unexpected(request.error());
    }
    const auto answer = tally::run_export_request(connection, *request, runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return read_used_voucher_numbers(*answer);
}

std::optional<std::uint32_t> match_series_number(const NumberingWindow& window,
                                                 std::string_view voucher_number) {
    const std::string_view number = util::trim_unicode_whitespace(voucher_number);
    // At least one character must remain between prefix and suffix, and the two may not share any:
    // with prefix "A-" and suffix "-B", "A-B" has 3 characters against 4 and is refused, though it
    // starts and ends as asked.
    if (number.size() <= window.prefix.size() + window.suffix.size() ||
        !number.starts_with(window.prefix) || !number.ends_with(window.suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = number.substr(
        window.prefix.size(), number.size() - window.prefix.size() - window.suffix.size());
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto value = util::parse_unsigned_decimal(digits);
    // The cast below would cut 4294967296 down to 0, so values past 32 bits count as no match.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> highest_series_number(const NumberingWindow& window,
                                                   const std::vector<std::string>& used_numbers) {
    // Stays empty when nothing matches, which next_series_number tells apart from a highest number
    // of 0.
    std::optional<std::uint32_t> highest;
    for (const std::string& used : used_numbers) {
        if (const auto number = match_series_number(window, used)) {
            highest = std::max(highest.value_or(0), *number);
        }
    }
    return highest;
}

// Goes one past the highest used number and does not fill gaps: 1, 2 and 7 give 8. The beginning
// number is a floor: with a beginning of 100 and a highest of 41 the result is 100.
std::string next_series_number(const NumberingWindow& window,
                               const std::vector<std::string>& used_numbers) {
    const std::optional<std::uint32_t> highest = highest_series_number(window, used_numbers);
    const std::uint32_t beginning = std::max<std::uint32_t>(window.beginning_number, 1);
    std::uint32_t next = beginning;
    if (highest) {
        // Adding one to the largest 32-bit value would wrap to 0, so that value is kept.
        const std::uint32_t candidate =
            *highest == std::numeric_limits<std::uint32_t>::max() ? *highest : *highest + 1;
        next = std::max(candidate, beginning);
    }
    const std::string digits = util::format_unsigned(next);
    std::string text = window.prefix;
    if (window.zero_fill) {
        // The width counts the digits alone, without prefix and suffix: at width 4, 42 becomes
        // "0042" and 12345 stays whole.
        const std::size_t width = std::min(window.width, widest_zero_fill);
        if (digits.size() < width) {
            text.append(width - digits.size(), '0');
        }
    }
    text += digits;
    text += window.suffix;
    return text;
}

// Gives 16 characters, "AT" and 14 hexadecimal digits: 255 nanoseconds after the epoch are
// "AT000000000000ff".
std::string nanos_text(std::chrono::system_clock::time_point when) {
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // The mask keeps the 56 bits that 14 hexadecimal digits can hold, so the text starts over
    // after 2^56 nanoseconds, about 834 days. A time at or before the epoch gives zeros.
    std::uint64_t low = nanos > 0 ? static_cast<std::uint64_t>(nanos) & 0x00FF'FFFF'FFFF'FFFFULL : 0;
    std::string text = "AT00000000000000";
    for (std::size_t position = text.size(); position > 2; --position) {
        text[position - 1] = "0123456789abcdef"[low & 0xF];
        low >>= 4;
    }
    return text;
}

std::string now_nanos_text() {
    return nanos_text(std::chrono::system_clock::now());
}

}  // namespace zorvane::payables
