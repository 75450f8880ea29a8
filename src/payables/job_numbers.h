// The job numbers a payable can be booked to: TallyPrime cost centres of the job cost
// category whose names end with the financial-year suffix of the payable's date ("/24-25"),
// and the cost centre "N.A.". The filter formula of that request, the reading of its answer
// into an ordered list, and the blocking body of the job-numbers command, which reads only.
//
// The readers are pure; the body blocks for one gateway call. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

// The cost centre every company's job list offers besides the year's jobs.
inline constexpr std::string_view not_applicable_job = "N.A.";

// One cost centre of the answer: TallyPrime's master id (0 when missing or not a number)
// and its name.
struct CostCentreEntry {
    std::uint64_t master_id = 0;
    std::string name;

    friend bool operator==(const CostCentreEntry&, const CostCentreEntry&) = default;
};

// `$Category = "{category}" AND ($Name ENDING WITH "{ending}" OR $Name = "N.A.")`, each text
// with its double quotes removed and nothing else changed.
[[nodiscard]] std::string job_cost_centre_filter(std::string_view category,
                                                 std::string_view name_ending);

// The names of the answer's COSTCENTRE elements with attributes (the NAME attribute,
// trimmed; blank ones left out): "N.A." first, then by master id, highest first, equal ids
// by name in byte order; a name equal to the one before it is given once.
[[nodiscard]] std::vector<std::string> parse_job_numbers(std::string_view answer);

// "/24-25" for any day from 1 April 2024 to 31 March 2025: financial years run from April
// to March.
[[nodiscard]] std::string financial_year_suffix(std::chrono::year_month_day day);

// The "JobNumbers" export of cost centres of `category` for the year `suffix`, read into
// job numbers. The export runner's failure passes up unchanged.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> tally_job_numbers_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view category,
    std::string_view suffix, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::payables
