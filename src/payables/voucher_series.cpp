/*
 * Turns TallyPrime's data on voucher types into the type name to post under and the numbering
 * series of a type. The type is settled by following parent names through the company's voucher
 * types. The series comes from an export filtered on the type's name, and the first answered
 * element that yields a series wins. Series fields that are absent or unreadable fall back to
 * defaults, while a failed gateway call passes up as text.
 */
#include "src/payables/voucher_series.h"

#include <algorithm>
#include <utility>

#include "src/masters/company_masters.h"
#include "src/masters/day_book.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

constexpr std::string_view voucher_type_tag = "VOUCHERTYPE";
constexpr std::string_view series_list_tag = "VOUCHERNUMBERSERIES.LIST";
constexpr std::string_view prefix_list_tag = "PREFIXLIST.LIST";
constexpr std::string_view suffix_list_tag = "SUFFIXLIST.LIST";
constexpr std::string_view restart_list_tag = "RESTARTFROMLIST.LIST";

// The elements of `tag` with attributes, then the bare ones: TallyPrime answers objects with
// attributes, but an answer may carry either.
std::vector<std::string_view> elements_of(std::string_view answer, std::string_view tag) {
    // The views point into `answer`, so that text must outlive them.
    std::vector<std::string_view> elements = tally::xml_tag_bodies(answer, tag);
    std::ranges::move(tally::xml_plain_elements(answer, tag), std::back_inserter(elements));
    return elements;
}

}  // namespace

std::optional<std::string> parse_yyyymmdd(std::string_view text) {
    const auto day = masters::read_calendar_day(text);
    if (!day) {
        return std::nullopt;
    }
    // Writing the parsed day back gives one fixed form, in which the order of the texts is the
    // order of the dates.
    return masters::write_calendar_day(*day);
}

std::optional<std::uint32_t> xml_tag_number(std::string_view element, std::string_view tag) {
    const auto text = tally::xml_first_tag_text(element, tag);
    if (!text) {
        return std::nullopt;
    }
    const auto number = util::parse_unsigned_decimal(*text);
    // The range is tested before the cast; otherwise 4294967296 would wrap to 0 and pass for a
    // real number.
    if (!number || *number > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*number);
}

std::vector<SeriesAffix> xml_list_items(std::string_view element, std::string_view list_name) {
    std::vector<SeriesAffix> items =
        posting::collect_xml_date_items(tally::xml_plain_elements(element, list_name), "NAME");
    // A stable sort is needed so that items sharing a date stay in the answer's order.
    std::ranges::stable_sort(items, {}, &SeriesAffix::date);
    return items;
}

std::expected<std::string, std::string> resolve_among_voucher_types(
    const std::vector<tally_client::TallyVoucherType>& types, std::string_view wanted) {
    const std::string trimmed(util::trim_unicode_whitespace(wanted));
    // Finds the first type of that name, blanks at the ends and ASCII case aside. The pointer
    // leads into `types`, which stays unchanged during the walk.
    const auto named = [&](std::string_view name) -> const tally_client::TallyVoucherType* {
        const std::string_view plain = util::trim_unicode_whitespace(name);
        const auto found = std::ranges::find_if(types, [&](const tally_client::TallyVoucherType& type) {
            return util::ascii_iequals(util::trim_unicode_whitespace(type.name), plain);
        });
        return found == types.end() ? nullptr : &*found;
    };
    const tally_client::TallyVoucherType* const start = named(trimmed);
    if (start == nullptr) {
        return std::unexpected("No voucher type named " + trimmed + ".");
    }
    const tally_client::TallyVoucherType* current = start;
    // The step limit ends the walk when parents form a loop. A parent that is not among the types
    // ends it too, and both cases come out as not a Purchase type.
    for (int step = 0; step < voucher_type_ancestry_steps && current != nullptr; ++step) {
        // A reserved name settles the question either way: a type reserved as "Sales" stops the
        // walk even if it is itself named "Purchase".
        if (current->reserved_name && !current->reserved_name->empty()) {
            if (util::ascii_iequals(*current->reserved_name, "purchase")) {
                return start->name;
            }
            break;
        }
        if (util::ascii_iequals(current->name, "purchase")) {
            // The starting type's name is returned, not the ancestor's. For "Import Purchase"
            // under "Purchase", the first step moves to the parent, the second matches, and the
            // result is "Import Purchase".
            return start->name;
        }
        current = current->parent ? named(*current->parent) : nullptr;
    }
    return std::unexpected(trimmed + " is not a Purchase voucher type.");
}

std::expected<std::string, std::string> resolve_voucher_type(
    const tally::TallyConnection& connection, std::string_view company,
    const std::optional<std::string>& wanted, tally::GatewayRuntime& runtime,
    tally::TallyState* masters_cache) {
    const std::string trimmed(util::trim_unicode_whitespace(wanted ? *wanted : std::string_view{}));
    // The plain type is answered before the masters are read, so the common case needs no gateway
    // call and cannot fail.
    if (trimmed.empty() || util::ascii_iequals(trimmed, "purchase")) {
        return std::string("Purchase");
    }
    // The connection is pointed at `company` first, so the types come from the company the voucher
    // is meant for.
    const auto masters = masters::fetch_company_masters(
        masters_cache, tally::override_connection_company(connection, std::string(company)),
        runtime);
    if (!masters) {
        return std::unexpected(masters.error());
    }
    return resolve_among_voucher_types((*masters)->voucher_types, trimmed);
}

std::optional<NumberingSeries> parse_numbering_series(std::string_view element) {
    const std::vector<std::string_view> lists = tally::xml_plain_elements(element, series_list_tag);
    const auto own_fields = [](std::string_view list) {
        std::string stripped = tally::xml_strip_elements(list, prefix_list_tag);
        stripped = tally::xml_strip_elements(stripped, suffix_list_tag);
        return tally::xml_strip_elements(stripped, restart_list_tag);
    };
    // Two forms of the chosen list are kept: `own`, with the dated lists cut out, for the single
    // fields, and the whole list in `chosen`, since the dated lists can only be read from there.
    std::optional<std::string_view> chosen;
    std::string own;
    // A lone series is taken whatever its name is.
    if (lists.size() == 1) {
        chosen = lists.front();
        own = own_fields(lists.front());
    } else {
        // With several series only one named "Default" is taken; without it the result is none
        // rather than a guess. An element with no series list ends the same way, as the loop has
        // nothing to visit.
        for (const std::string_view list : lists) {
            std::string fields = own_fields(list);
            if (util::ascii_iequals(tally::xml_child_text(fields, "NAME").value_or(""), "Default")) {
                chosen = list;
                own = std::move(fields);
                break;
            }
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    NumberingSeries series;
    series.method = tally::xml_first_tag_text(own, "NUMBERINGMETHOD").value_or("");
    // A missing or unreadable width becomes 0, and a missing first number becomes 1.
    series.width = xml_tag_number(own, "WIDTHOFNUMBER").value_or(0);
    series.beginning_number = xml_tag_number(own, "BEGINNINGNUMBER").value_or(1);
    series.zero_fill =
        util::ascii_iequals(tally::xml_first_tag_text(own, "PREFILLZERO").value_or(""), "Yes");
    series.prefixes = xml_list_items(*chosen, prefix_list_tag);
    series.suffixes = xml_list_items(*chosen, suffix_list_tag);
    for (const std::string_view item : tally::xml_plain_elements(*chosen, restart_list_tag)) {
        auto date = parse_yyyymmdd(tally::xml_child_text(item, "DATE").value_or(""));
        // A period without a calendar date has no place in the date order, so it is dropped while
        // the other periods are kept.
        if (!date) {
            continue;
        }
        series.periods.push_back(
            NumberingPeriod{std::move(*date), tally::xml_child_text(item, "RESTARTFROM").value_or(""),
                            xml_tag_number(item, "PERIODBEGINNIGNUM").value_or(1)});
    }
    std::ranges::stable_sort(series.periods, {}, &NumberingPeriod::date);
    return series;
}

std::expected<std::optional<NumberingSeries>, std::string> fetch_voucher_series(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view type_name, tally::GatewayRuntime& runtime) {
    std::string name(type_name);
    // The name goes between double quotes in the formula, where a quote of its own would end the
    // text early. A type named 12" Pipe is asked for as $Name = "12 Pipe".
    std::erase(name, '"');
    const std::string formula = "$Name = \"" + name + "\"";
    const std::string request =
        tally::build_collection_request(company, "PayableVchSeries", "VoucherType",
                                        "Name, NumberingMethod, VoucherNumberSeries.*", formula);
    auto answer = tally::run_export_request(connection, request, runtime);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // An element whose series cannot be chosen does not end the search; the next one is tried.
    for (const std::string_view element : elements_of(*answer, voucher_type_tag)) {
        if (auto series = parse_numbering_series(element)) {
            return series;
        }
    }
    // A type without a usable series is a successful empty result, which the caller can tell apart
    // from a failed export.
    return std::optional<NumberingSeries>{};
}

}  // namespace zorvane::payables
