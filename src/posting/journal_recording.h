// Recording a Journal voucher: the checks of journal_checks.h again (nothing is posted while
// any finding stands), the voucher written with TallyPrime's spelling of every ledger, its GST
// figures and its stat adjustment, the Import Data request, the new voucher's MasterID from
// the answer, and a read-back that verifies the lines and the stat adjustment.
//
// Blocks for its gateway calls (the ledger index, the registrations with a stat adjustment,
// the import, the snapshot and the stat adjustment's read), each passing the gateway queue on
// its own. Keeps nothing; any thread but the asynchronous scheduler's.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/journal_records.h"
#include "src/posting/journal_checks.h"
#include "src/posting/voucher_snapshot.h"

namespace zorvane::posting {

using records::RecordJournalResult;

// The outcome and whether TallyPrime's books may have changed on the way (the import created
// a voucher, or failed where it may have reached TallyPrime), so that the caller empties its
// caches even when the recording failed.
struct JournalOutcome {
    std::expected<RecordJournalResult, std::string> result;
    bool books_may_have_changed = false;
};

// One ALLLEDGERENTRIES.LIST element: a debit as ISDEEMEDPOSITIVE Yes with a negative AMOUNT,
// a credit as No with a positive one, and for a GST line GSTTAXRATE, GSTASSESSABLEVALUE and
// VATEXPAMOUNT on the same side. No white space between elements.
[[nodiscard]] std::string journal_line_xml(const ValidatedJournalLine& line);

// The elements of all lines, in order.
[[nodiscard]] std::string join_rendered_lines(const std::vector<ValidatedJournalLine>& lines);

// The stat adjustment's elements for the company's one registration.
[[nodiscard]] std::string stat_adjustment_xml(const GstRegistration& registration,
                                              std::string_view nature,
                                              const std::optional<std::string>& additional_nature);

// The VOUCHER element that creates the journal; `registration` only with a stat adjustment.
[[nodiscard]] std::string journal_voucher_xml(const ValidatedJournal& journal,
                                              std::string_view narration,
                                              const GstRegistration* registration);

// Whether every line finds an entry of the same ledger (ASCII case aside) whose amount lies
// within half a cent of the line's signed amount (negative for a debit). An empty list of
// entries matches nothing.
[[nodiscard]] bool journal_lines_match_snapshot(const std::vector<ValidatedJournalLine>& lines,
                                                const std::vector<SnapshotEntry>& entries);

// The trimmed TAXADJUSTMENT text of the answer's first VOUCHER element; none when blank.
[[nodiscard]] std::optional<std::string> read_voucher_tax_adjustment(std::string_view answer);

// The letters and digits of the text in full Unicode lower case: natures compared this way
// match whatever punctuation or case TallyPrime reports them with.
[[nodiscard]] std::string nature_key(std::string_view text);

[[nodiscard]] JournalOutcome record_journal(
    const tally::TallyConnection& connection, std::string_view company,
    const RecordJournalInput& input, tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
