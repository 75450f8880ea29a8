/*
 * Asks TallyPrime for the nature and rate of one TDS ledger, and for the rounding settings of a
 * set of ledgers. Each fetch builds a filter, sends one collection request and reads the LEDGER
 * elements of the answer. A failed request is returned as an error, while a ledger without usable
 * data is a success with nothing in it. Names are compared in normalised form, and double quotes
 * get special care because they delimit text in the filters.
 */
#include "src/payables/tds_rounding_ledgers.h"

#include <algorithm>

#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// A trimmed decimal text read as a number above zero.
std::optional<double> positive_number(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    const auto value = util::parse_decimal_text(util::trim_unicode_whitespace(*text));
    // Zero, negative and unreadable numbers all become none, which lets callers fall back to
    // another source.
    return value && *value > 0.0 ? value : std::nullopt;
}

// A name's comparison form with its double quotes left out.
std::string without_quotes(std::string_view name) {
    std::string text(name);
    std::erase(text, '"');
    return tally::normalize_tally_name(text);
}

}  // namespace

// Looks at the first percent sign only and walks back over digits and points, so "Input CGST 9%"
// gives 9. In "CGST 9 %" the space stops the walk at once and no digits are collected.
std::optional<double> parse_percent_value(std::string_view text) {
    const std::size_t percent = text.find('%');
    if (percent == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t start = percent;
    while (start > 0 &&
           ((text[start - 1] >= '0' && text[start - 1] <= '9') || text[start - 1] == '.')) {
        --start;
    }
    return positive_number(std::string(text.substr(start, percent - start)));
}

std::expected<std::optional<TdsLedgerInfo>, std::string> fetch_tds_ledger(
    const tally::TallyConnection& connection, std::string_view company, std::string_view tds_ledger,
    tally::GatewayRuntime& runtime) {
    // Without a condition for the name there is nothing to ask for, so the answer is none and no
    // request is sent.
    const auto condition = tally::tdl_name_condition("$Name", tds_ledger);
    if (!condition) {
        return std::optional<TdsLedgerInfo>{};
    }
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableTdsLedger", "Ledger",
                                        "Name, TDSRateName, RateOfTaxCalculation", *condition),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    const auto ledgers = tally::xml_tag_bodies(*answer, "LEDGER");
    std::string_view ledger = tally::element_named(ledgers, tds_ledger);
    if (ledger.empty() && tds_ledger.find('"') == std::string_view::npos && !ledgers.empty()) {
        ledger = ledgers.front();  // asked for by its exact name
    }
    // No ledger holds the quotes: the one named without them, as a quote-less request found.
    for (auto candidate = ledgers.begin(); ledger.empty() && candidate != ledgers.end(); ++candidate) {
        // Quotes are dropped on both sides of the comparison. The loop condition stops at the
        // first match, so later candidates cannot replace it.
        if (without_quotes(tally::xml_attribute_text(*candidate, "NAME").value_or("")) ==
            without_quotes(tds_ledger)) {
            ledger = *candidate;
        }
    }
    // The ledger may still be empty here when nothing matched; it then has no nature to read and
    // the result is none.
    auto nature = tally::xml_first_tag_text(ledger, "TDSRATENAME");
    if (!nature) {
        return std::optional<TdsLedgerInfo>{};
    }
    // The ledger's own rate is preferred. When it is missing or zero, a name such as "TDS
    // Contractors 2%" supplies 2.
    auto rate = positive_number(tally::xml_first_tag_text(ledger, "RATEOFTAXCALCULATION"));
    if (!rate) {
        rate = parse_percent_value(tds_ledger);
    }
    if (!rate) {
        return std::optional<TdsLedgerInfo>{};
    }
    return TdsLedgerInfo{std::move(*nature), *rate};
}

// Blank names are dropped, because an empty prefix in the filter would match every ledger. Order
// and duplicates are kept.
std::vector<std::string> collect_payable_strings(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        const std::string_view trimmed = util::trim_unicode_whitespace(name);
        if (!trimmed.empty()) {
            kept.emplace_back(trimmed);
        }
    }
    return kept;
}

std::vector<std::string> build_name_prefix_filters(const std::vector<std::string>& names) {
    std::vector<std::string> terms;
    terms.reserve(names.size());
    for (const std::string& name : names) {
        std::string text = tally::normalize_tally_name(name);
        // A quote left in the name would end the quoted text of the formula early.
        std::erase(text, '"');
        // A prefix filter can also bring back longer names: "Round" fetches "Round Off" too.
        // Entries look up their full name, so such extra rows do not affect "Round".
        terms.push_back("$Name STARTING WITH \"" + text + "\"");
    }
    return terms;
}

// Takes the map by value and hands it back, so the caller can move it through each step. A row
// without a name or a rounding method leaves it unchanged.
RoundingLedgerMap next_rounding_row(RoundingLedgerMap rows, std::string_view element) {
    const auto name = tally::xml_attribute_text(element, "NAME");
    if (!name) {
        return rows;
    }
    auto method = tally::xml_first_tag_text(element, "ROUNDINGMETHOD");
    if (!method) {
        return rows;
    }
    const auto limit =
        tally::xml_first_tag_text(element, "ROUNDINGLIMIT").and_then([](const std::string& text) {
            return util::parse_decimal_text(util::trim_unicode_whitespace(text));
        });
    // When two rows normalise to the same name, the later one wins. The method keeps its exact
    // text, because ledger_entry_xml sends it back.
    rows.insert_or_assign(tally::normalize_tally_name(*name),
                          RoundingLedger{std::move(*method), limit.value_or(0.0)});
    return rows;
}

std::expected<RoundingLedgerMap, std::string> fetch_rounding_ledgers(
    const tally::TallyConnection& connection, std::string_view company,
    const std::vector<std::string>& ledger_names, tally::GatewayRuntime& runtime) {
    const std::vector<std::string> names = collect_payable_strings(ledger_names);
    // Returning here avoids a request with an empty filter.
    if (names.empty()) {
        return RoundingLedgerMap{};
    }
    std::string formula;
    for (const std::string& term : build_name_prefix_filters(names)) {
        formula += formula.empty() ? term : " OR " + term;
    }
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, "PayableRounding", "Ledger",
                                        "Name, RoundingMethod, RoundingLimit", formula),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    RoundingLedgerMap rows;
    for (const std::string_view element : tally::xml_tag_bodies(*answer, "LEDGER")) {
        rows = next_rounding_row(std::move(rows), element);
    }
    return rows;
}

}  // namespace zorvane::payables
