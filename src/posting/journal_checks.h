// The checks a Journal voucher passes before it is recorded: first on the input alone (date,
// lines, sides, amounts, GST figures, balance, the stat adjustment's natures), every finding
// collected in order; then, only when the input is clean, against the company's ledgers and
// GST registrations read afresh from TallyPrime. Each finding is a sentence for the user; an
// empty list means the journal can be recorded. The recording repeats exactly these checks.
//
// Pure functions, apart from `fetch_journal_tax_units` and `check_journal`, which block for
// their gateway calls and keep nothing between calls. Any thread.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/journal_records.h"
#include "src/masters/master_lookups.h"
#include "src/tally/request_runner.h"
#include "src/tally/normalized_name_index.h"
#include "src/tally/tally_state.h"

namespace zorvane::posting {

using records::JournalLineInput;
using records::RecordJournalInput;
using records::StatAdjustmentInput;

// The natures of a stat adjustment, as TallyPrime names them, in the order messages list them.
inline constexpr std::array<std::string_view, 6> ADJUSTMENT_NATURES{
    "Decrease in Tax Liability",
    "Increase in Input Tax Credit",
    "Increase in Tax Liability",
    "Increase in Tax Liability & Input Tax Credit",
    "Opening Balance",
    "Reversal of Input Tax Credit",
};

// The one nature that takes an additional nature.
inline constexpr std::string_view combined_adjustment_nature = ADJUSTMENT_NATURES[3];

// The additional natures, allowed only with the combined nature.
inline constexpr std::array<std::string_view, 3> ADDITIONAL_NATURES{
    "Import of Services",
    "Purchase from Unregistered Dealer",
    "Purchase Under Reverse Charge from Registered Dealer",
};

struct ValidatedJournalLine {
    // Trimmed as given; the recording replaces it by TallyPrime's spelling of the ledger.
    std::string ledger;
    bool debit = true;
    // Rounded to two decimals.
    double amount = 0.0;
    bool has_gst = false;
    // As entered; read only when `has_gst`.
    double gst_rate = 0.0;
    // Rounded to two decimals; read only when `has_gst`.
    double taxable_value = 0.0;

    friend bool operator==(const ValidatedJournalLine&, const ValidatedJournalLine&) = default;
};

struct ValidatedJournal {
    // The trimmed eight digits.
    std::string date;
    std::vector<ValidatedJournalLine> lines;
    // Canonical entries of the tables; `nature` is present exactly when the input has a stat
    // adjustment.
    std::optional<std::string> nature;
    std::optional<std::string> additional_nature;

    friend bool operator==(const ValidatedJournal&, const ValidatedJournal&) = default;
};

// A GST registration of the company: its name in TallyPrime and its GSTIN.
struct GstRegistration {
    std::string name;
    std::string gstin;

    friend bool operator==(const GstRegistration&, const GstRegistration&) = default;
};

// The canonical entry of `table` the text names: trimmed, " and " (lower case) read as " & ",
// compared in full Unicode lower case. None when no entry matches.
[[nodiscard]] std::optional<std::string> match_adjustment_nature(
    std::string_view text, std::span<const std::string_view> table);

// The input's own checks, every message in order; contacts nothing.
[[nodiscard]] std::expected<ValidatedJournal, std::vector<std::string>> validate_journal_lines(
    const RecordJournalInput& input);

// The GST units of a "JournalTaxUnits" answer that have a GSTIN, in answer order.
[[nodiscard]] std::vector<GstRegistration> read_journal_tax_units(std::string_view answer);

// The company's GST registrations with a GSTIN; the failure is the export runner's text.
[[nodiscard]] std::expected<std::vector<GstRegistration>, std::string> fetch_journal_tax_units(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// A company's ledger index with the comparison form of every ledger's name computed once.
struct JournalLedgerIndex {
    masters::MasterLookup index;
    tally::NormalizedNameIndex names;

    explicit JournalLedgerIndex(masters::MasterLookup read);

    // The first ledger whose name has the same comparison form as `ledger`; nullptr when none.
    [[nodiscard]] const masters::LedgerInfo* find(std::string_view ledger) const;
};

// The findings about the lines' ledgers and, with a stat adjustment, the registrations.
[[nodiscard]] std::vector<std::string> resolve_journal_ledgers(
    const JournalLedgerIndex& ledgers, const std::vector<ValidatedJournalLine>& lines,
    bool has_stat_adjustment, const std::vector<GstRegistration>& registrations);

// What the company read from TallyPrime for a journal: the ledger index and, with a stat
// adjustment, the registrations.
struct JournalCompany {
    JournalLedgerIndex ledgers;
    std::vector<GstRegistration> registrations;
};

// Reads the ledger index and, when `has_stat_adjustment`, the registrations; the failure is
// the runner's text of the first read that failed.
[[nodiscard]] std::expected<JournalCompany, std::string> fetch_journal_company(
    const tally::TallyConnection& connection, std::string_view company, bool has_stat_adjustment,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// Every finding about the journal (empty: ready to record); TallyPrime is asked only when the
// input's own checks pass. The failure is the runner's text of a read that failed.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> check_journal(
    const tally::TallyConnection& connection, std::string_view company,
    const RecordJournalInput& input, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
