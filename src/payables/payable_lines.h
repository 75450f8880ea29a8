// The lines of a payable as the recording works with them, shaped from the input records:
// expense lines rounded to two decimals, the groups of expense ledgers to create, the GST
// lines with an amount, and the split of every expense line over the bill's jobs.
//
// The job split works in whole paise, so the parts of a line always add up to the line:
// with c the line in paise and n jobs, each job but the last gets floor(c / n) paise (floor
// also below zero), the last what remains; 100.00 over three jobs gives 33.33, 33.33, 33.34
// and 0.21 over three 0.07 each. A line that names its own job amounts must name only the
// bill's jobs, and their amounts (each rounded to two decimals) must add up to the line in
// paise. Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/payable_records.h"

namespace zorvane::payables {

struct ExpenseLine {
    // Trimmed.
    std::string ledger;
    // Rounded to two decimals.
    double amount = 0.0;

    friend bool operator==(const ExpenseLine&, const ExpenseLine&) = default;
};

// An expense ledger to create when TallyPrime lacks it, and its group; both trimmed.
struct ExpenseLedgerParent {
    std::string ledger;
    std::string parent;

    friend bool operator==(const ExpenseLedgerParent&, const ExpenseLedgerParent&) = default;
};

// A GST line with an amount above zero; head, ledger and amount as given.
struct GstLine {
    std::string head;
    std::string ledger;
    double amount = 0.0;

    friend bool operator==(const GstLine&, const GstLine&) = default;
};

// The part of an expense line booked to one job.
struct JobSplit {
    std::string job_number;
    double amount = 0.0;

    friend bool operator==(const JobSplit&, const JobSplit&) = default;
};

// One list of job splits per expense line, in line order.
using LineJobs = std::vector<std::vector<JobSplit>>;

// Every input line: ledger trimmed, amount rounded to two decimals.
[[nodiscard]] std::vector<ExpenseLine> collect_rounded_lines(
    const std::vector<records::PayableExpenseLineInput>& lines);

// The input lines whose parent is not blank: ledger and parent trimmed.
[[nodiscard]] std::vector<ExpenseLedgerParent> collect_payable_records(
    const std::vector<records::PayableExpenseLineInput>& lines);

// The input GST lines whose amount is above zero, unchanged.
[[nodiscard]] std::vector<GstLine> collect_payable_input_lines(
    const std::vector<records::PayableGstLineInput>& lines);

// Appends the trimmed ledger of every GST line to `names`.
void collect_trimmed_strings(const std::vector<GstLine>& lines, std::vector<std::string>& names);

// The bill's job numbers: trimmed, blanks dropped, a repeat (byte for byte) of an earlier one
// dropped, order kept.
[[nodiscard]] std::vector<std::string> collect_job_numbers(const std::vector<std::string>& jobs);

// The job split of every expense line (see above). `inputs` are the expense-line records as
// read, paired with `lines` by position; `jobs` the bill's job numbers as
// `collect_job_numbers` gives them. With fewer than two jobs every line gets an empty split.
// The first refusal is the failure: "{ledger}: job {job} is not one of the bill's jobs" or
// "{ledger}: the job amounts add up to {sum}, not {amount}" (two decimals each).
[[nodiscard]] std::expected<LineJobs, std::string> allocate_expense_jobs(
    const std::vector<ExpenseLine>& lines,
    const std::optional<std::vector<records::PayableExpenseLineInput>>& inputs,
    const std::vector<std::string>& jobs);

// The validation's name for the same split.
[[nodiscard]] std::expected<LineJobs, std::string> split_jobs_per_line(
    const std::vector<ExpenseLine>& lines,
    const std::optional<std::vector<records::PayableExpenseLineInput>>& inputs,
    const std::vector<std::string>& jobs);

}  // namespace zorvane::payables
