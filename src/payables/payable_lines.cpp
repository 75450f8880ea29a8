/*
 * Shapes the input lines of a bill into trimmed, rounded and filtered lists, and divides the
 * expense lines over the bill's jobs. The collectors do not depend on one another, but the job
 * split leans on two of them. It finds a line's own job amounts by position, so the rounded list
 * keeps one entry per input line, blank ledgers included. It also matches job numbers byte for
 * byte, so both sides are trimmed first. Split amounts are compared and divided as integers and
 * become decimals again only in the result.
 */
#include "src/payables/payable_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/posting/payment_allocations.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

using posting::round_to_cents;

// Whole paise, halves away from zero.
std::int64_t to_paise(double amount) {
    // Rounds instead of cutting off, because a product can land just under the whole number: 0.29
    // * 100.0 is 28.999999999999996, which must give 29 and not 28. NaN and infinity have no
    // defined result here.
    return static_cast<std::int64_t>(std::llround(amount * 100.0));
}

double from_paise(std::int64_t paise) {
    return static_cast<double>(paise) / 100.0;
}

// Floor division, also below zero.
std::int64_t floor_div(std::int64_t dividend, std::int64_t divisor) {
    const std::int64_t quotient = dividend / divisor;
    // Integer division cuts towards zero, so a remainder with differing signs needs one step down:
    // -100 / 3 is -33 with remainder -1, and the floor is -34.
    return (dividend % divisor != 0 && (dividend < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Needs at least one job, for the division and for `jobs.back()`; the caller comes here only with
// two or more. A negative line works too: -1.00 over three jobs is -100 paise, the share is -34,
// and the parts are -0.34, -0.34 and -0.32.
std::vector<JobSplit> even_split(const ExpenseLine& line, const std::vector<std::string>& jobs) {
    const std::int64_t count = static_cast<std::int64_t>(jobs.size());
    const std::int64_t paise = to_paise(line.amount);
    const std::int64_t share = floor_div(paise, count);
    std::vector<JobSplit> splits;
    splits.reserve(jobs.size());
    for (std::size_t index = 0; index + 1 < jobs.size(); ++index) {
        splits.push_back(JobSplit{jobs[index], from_paise(share)});
    }
    splits.push_back(JobSplit{jobs.back(), from_paise(paise - share * (count - 1))});
    return splits;
}

}  // namespace

std::vector<ExpenseLine> collect_rounded_lines(
    const std::vector<records::PayableExpenseLineInput>& lines) {
    std::vector<ExpenseLine> rounded;
    rounded.reserve(lines.size());
    for (const auto& line : lines) {
        rounded.push_back(
            ExpenseLine{util::trimmed_text(line.ledger), round_to_cents(line.amount)});
    }
    return rounded;
}

std::vector<ExpenseLedgerParent> collect_payable_records(
    const std::vector<records::PayableExpenseLineInput>& lines) {
    std::vector<ExpenseLedgerParent> parents;
    for (const auto& line : lines) {
        // Two lines with the same ledger give two entries here; the recording queues such a name
        // once.
        if (line.parent && !util::trim_unicode_whitespace(*line.parent).empty()) {
            parents.push_back(ExpenseLedgerParent{util::trimmed_text(line.ledger),
                                                  util::trimmed_text(*line.parent)});
        }
    }
    return parents;
}

std::vector<GstLine> collect_payable_input_lines(
    const std::vector<records::PayableGstLineInput>& lines) {
    std::vector<GstLine> kept;
    for (const auto& line : lines) {
        // Zero and negative amounts go, and so does NaN, for which the comparison is false.
        if (line.amount > 0.0) {
            kept.push_back(GstLine{line.head, line.ledger, line.amount});
        }
    }
    return kept;
}

void collect_trimmed_strings(const std::vector<GstLine>& lines, std::vector<std::string>& names) {
    for (const GstLine& line : lines) {
        names.push_back(util::trimmed_text(line.ledger));
    }
}

std::vector<std::string> collect_job_numbers(const std::vector<std::string>& jobs) {
    std::vector<std::string> kept;
    for (const std::string& job : jobs) {
        std::string text = util::trimmed_text(job);
        // The trimmed text is what gets compared, so " J1" after "J1" is a repeat, while "j1"
        // stays a job of its own.
        if (!text.empty() && std::ranges::find(kept, text) == kept.end()) {
            kept.push_back(std::move(text));
        }
    }
    return kept;
}

std::expected<LineJobs, std::string> allocate_expense_jobs(
    const std::vector<ExpenseLine>& lines,
    const std::optional<std::vector<records::PayableExpenseLineInput>>& inputs,
    const std::vector<std::string>& jobs) {
    LineJobs allocation(lines.size());
    // With one job or none there is nothing to divide, and job amounts named in `inputs` are not
    // looked at.
    if (jobs.size() < 2) {
        return allocation;
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const ExpenseLine& line = lines[index];
        std::vector<JobSplit> own;
        // `inputs` may be absent or shorter than `lines`; a line without a partner is split
        // evenly.
        if (inputs && index < inputs->size() && (*inputs)[index].jobs) {
            for (const auto& job : *(*inputs)[index].jobs) {
                std::string number = util::trimmed_text(job.job_number);
                // Rounded before the zero test, so an amount of 0.004 counts as zero and its entry
                // is dropped.
                const double amount = round_to_cents(job.amount);
                // A value that is not a number counts as not zero, so the sum check sees it.
                if (!number.empty() && amount != 0.0) {
                    own.push_back(JobSplit{std::move(number), amount});
                }
            }
        }
        // Also reached when a line did name jobs but each entry had a blank number or a zero
        // amount.
        if (own.empty()) {
            allocation[index] = even_split(line, jobs);
            continue;
        }
        double sum = 0.0;
        for (const JobSplit& split : own) {
            if (std::ranges::find(jobs, split.job_number) == jobs.end()) {
                return std::unexpected(line.ledger + ": job " + split.job_number +
                                       " is not one of the bill's jobs");
            }
            sum += split.amount;
        }
        // In whole paise: both sides are amounts of two decimals, so they either agree or
        // are a paisa or more apart, whatever the float sum's last bits say.
        if (!std::isfinite(sum) || to_paise(sum) != to_paise(line.amount)) {
            return std::unexpected(line.ledger + ": the job amounts add up to " +
                                   util::format_two_decimals(round_to_cents(sum)) + ", not " +
                                   util::format_two_decimals(line.amount));
        }
        allocation[index] = std::move(own);
    }
    return allocation;
}

std::expected<LineJobs, std::string> split_jobs_per_line(
    const std::vector<ExpenseLine>& lines,
    const std::optional<std::vector<records::PayableExpenseLineInput>>& inputs,
    const std::vector<std::string>& jobs) {
    return allocate_expense_jobs(lines, inputs, jobs);
}

}  // namespace zorvane::payables
