/*
 * Builds the filter for a company's job cost centres, sends it in one export and turns the answer
 * into an ordered list of names. The category and the year suffix enter the formula as quoted
 * texts, and the cost centre in `not_applicable_job` is both asked for by the filter and put first
 * by the sort.
 */
#include "src/payables/job_numbers.h"

#include <algorithm>
#include <tuple>

#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// A double quote inside a value would end the quoted text of the formula early, so `Jobs "A"` goes
// in as `Jobs A`.
std::string without_double_quotes(std::string_view text) {
    std::string out(text);
    std::erase(out, '"');
    return out;
}

std::string two_digits(int year) {
    // The remainder of a negative year is negative in C++; adding 100 and reducing again keeps it
    // within 0 to 99, so both characters are digits.
    const int within = ((year % 100) + 100) % 100;
    return std::string{static_cast<char>('0' + within / 10), static_cast<char>('0' + within % 10)};
}

}  // namespace

std::string job_cost_centre_filter(std::string_view category, std::string_view name_ending) {
    // The brackets hold the category test over both name tests, so "N.A." too must belong to the
    // category.
    return "$Category = \"" + without_double_quotes(category) + "\" AND ($Name ENDING WITH \"" +
           without_double_quotes(name_ending) + "\" OR $Name = \"" +
           without_double_quotes(not_applicable_job) + "\")";
}

std::vector<std::string> parse_job_numbers(std::string_view answer) {
    std::vector<CostCentreEntry> entries;
    for (const std::string_view element : tally::xml_tag_bodies(answer, "COSTCENTRE")) {
        const std::string name = tally::xml_attribute_value(element, "NAME").value_or("");
        const std::string_view trimmed = util::trim_unicode_whitespace(name);
        if (trimmed.empty()) {
            continue;
        }
        const auto master_id = tally::xml_first_tag_text(element, "MASTERID");
        entries.push_back(CostCentreEntry{
            util::parse_unsigned_decimal(master_id.value_or("")).value_or(0), std::string(trimmed)});
    }
    // False sorts before true, which puts "N.A." first, and the master ids are swapped between the
    // sides to sort downwards: "N.A." with id 2 and jobs with ids 5 and 9 come out as "N.A.", 9,
    // 5.
    std::ranges::stable_sort(entries, [](const CostCentreEntry& left, const CostCentreEntry& right) {
        return std::tuple(left.name != not_applicable_job, right.master_id, left.name) <
               std::tuple(right.name != not_applicable_job, left.master_id, right.name);
    });
    std::vector<std::string> names;
    for (CostCentreEntry& entry : entries) {
        // Only neighbours are compared: a name with ids 9 and 7 is listed twice when another name
        // has id 8.
        if (names.empty() || names.back() != entry.name) {
            names.push_back(std::move(entry.name));
        }
    }
    return names;
}

std::string financial_year_suffix(std::chrono::year_month_day day) {
    const int year = static_cast<int>(day.year());
    // January to March belong to the year that began the April before: 15 March 2025 gives 2024
    // and "/24-25". Two digits are cut from each year separately, so 1999 gives "/99-00".
    const int first = day.month() >= std::chrono::April ? year : year - 1;
    return "/" + two_digits(first) + "-" + two_digits(first + 1);
}

std::expected<std::vector<std::string>, std::string> tally_job_numbers_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view category,
    std::string_view suffix, tally::GatewayRuntime& runtime) {
    const std::string request =
        tally::build_collection_request(company, "JobNumbers", "CostCentre", "Name, MasterID",
                                        job_cost_centre_filter(category, suffix));
    const auto answer = tally::run_export_request(connection, request, runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return parse_job_numbers(*answer);
}

}  // namespace zorvane::payables
