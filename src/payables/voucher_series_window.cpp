// What a numbering series has in force on one voucher date.
#include <algorithm>

#include "src/masters/day_book.h"
#include "src/payables/voucher_series.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

using std::chrono::year_month_day;

// The item in force on the date (the last one dated on or before it) and the date of the
// next change (the first item dated after it). The items are sorted by date.
template <typename Item>
struct InForce {
    const Item* current = nullptr;
    const Item* next = nullptr;
};

template <typename Item>
InForce<Item> in_force(const std::vector<Item>& items, std::string_view date) {
    InForce<Item> found;
    for (const Item& item : items) {
        if (item.date <= date) {
            found.current = &item;
        } else if (found.next == nullptr) {
            found.next = &item;
        }
    }
    return found;
}

// How many months one window of a restart covers; none for a restart the system does not
// number by calendar months.
std::optional<int> restart_months(std::string_view restart) {
    if (restart == "monthly") {
        return 1;
    }
    if (restart == "quarterly") {
        return 3;
    }
    if (restart == "half-yearly" || restart == "half yearly") {
        return 6;
    }
    if (restart == "yearly" || restart == "annually") {
        return 12;
    }
    return std::nullopt;
}

// Written dates stay within the four-digit years of YYYYMMDD.
std::optional<std::string> written(year_month_day day) {
    if (!day.ok() || day.year() < std::chrono::year{0} || day.year() > std::chrono::year{9999}) {
        return std::nullopt;
    }
    return masters::write_calendar_day(day);
}

std::string day_before(std::string_view date) {
    const year_month_day day = *masters::read_calendar_day(date);
    return written(year_month_day{std::chrono::sys_days{day} - std::chrono::days{1}})
        .value_or(std::string(date));
}

// The calendar window of `months` months, counted from the first of the period's month,
// that holds the voucher date. The day of the period's date does not count.
std::optional<std::pair<std::string, std::string>> calendar_window(year_month_day period,
                                                                   year_month_day voucher,
                                                                   int months) {
    const int elapsed = (static_cast<int>(voucher.year()) - static_cast<int>(period.year())) * 12 +
                        (static_cast<int>(static_cast<unsigned>(voucher.month())) -
                         static_cast<int>(static_cast<unsigned>(period.month())));
    const int whole = std::max(elapsed, 0);
    const std::chrono::year_month first =
        std::chrono::year_month{period.year(), period.month()} + std::chrono::months{whole - whole % months};
    const year_month_day start{first / std::chrono::day{1}};
    const year_month_day after{(first + std::chrono::months{months}) / std::chrono::day{1}};
    auto start_text = written(start);
    auto end_text = written(year_month_day{std::chrono::sys_days{after} - std::chrono::days{1}});
    if (!start_text || !end_text) {
        return std::nullopt;
    }
    return std::pair{std::move(*start_text), std::move(*end_text)};
}

}  // namespace

std::optional<NumberingWindow> pick_numbering_series(const NumberingSeries& series,
                                                     std::string_view voucher_date) {
    if (!util::ascii_iequals(util::trim_unicode_whitespace(series.method),
                             automatic_manual_override)) {
        return std::nullopt;
    }
    const auto voucher = masters::read_calendar_day(voucher_date);
    if (!voucher) {
        return std::nullopt;
    }
    const std::string date = masters::write_calendar_day(*voucher);
    const auto prefix = in_force(series.prefixes, date);
    const auto suffix = in_force(series.suffixes, date);
    const NumberingPeriod* period = in_force(series.periods, date).current;
    // The affix whose date moves the start: the prefix in force, else the suffix in force.
    const SeriesAffix* leading = prefix.current != nullptr ? prefix.current : suffix.current;

    NumberingWindow window;
    if (period != nullptr) {
        const std::string restart = util::ascii_lower(util::trim_unicode_whitespace(period->restart));
        if (restart.empty() || restart == "never") {
            window.start = period->date;
            window.end = open_window_end;
        } else if (restart == "daily") {
            window.start = date;
            window.end = date;
        } else if (const auto months = restart_months(restart)) {
            auto bounds = calendar_window(*masters::read_calendar_day(period->date), *voucher, *months);
            if (!bounds) {
                return std::nullopt;
            }
            window.start = std::move(bounds->first);
            window.end = std::move(bounds->second);
        } else {
            return std::nullopt;
        }
        window.beginning_number = std::max<std::uint32_t>(period->beginning_number, 1);
    } else {
        if (leading == nullptr) {
            return std::nullopt;
        }
        window.start = leading->date;
        window.end = open_window_end;
        window.beginning_number = std::max<std::uint32_t>(series.beginning_number, 1);
    }
    if (leading != nullptr && leading->date > window.start) {
        window.start = leading->date;
    }
    for (const SeriesAffix* change : {prefix.next, suffix.next}) {
        if (change != nullptr) {
            window.end = std::min(window.end, day_before(change->date));
        }
    }
    window.prefix = prefix.current != nullptr ? prefix.current->text : "";
    window.suffix = suffix.current != nullptr ? suffix.current->text : "";
    window.width = series.width;
    window.zero_fill = series.zero_fill;
    return window;
}

}  // namespace zorvane::payables
