/*
 * Judges a journal in two stages: first the input by itself, then its ledgers and GST
 * registrations against what Tally answers. check_journal runs both, and a journal that fails the
 * first causes no request to Tally. Each stage gathers its messages in a list instead of stopping
 * at the first, so they can be shown together. Those messages are findings, not failures:
 * check_journal returns them as its value, an empty list meaning no objection, and keeps its error
 * for a read from Tally that failed.
 */
#include "src/posting/journal_checks.h"

#include <cmath>
#include <utility>

#include "src/posting/payment_allocations.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/request_writer.h"

namespace zorvane::posting {
namespace {

// The highest GST rate a line may carry, in percent.
constexpr double highest_gst_rate = 40.0;
// How far a GST line's amount may lie from its rate applied to its taxable value, in cents.
constexpr double gst_tolerance_cents = 5.0;
// Below half a cent, debits and credits balance.
constexpr double balance_tolerance = 0.005;

std::string join(std::span<const std::string_view> texts, std::string_view separator) {
    std::string joined;
    for (const std::string_view text : texts) {
        if (!joined.empty()) {
            joined.append(separator);
        }
        joined.append(text);
    }
    return joined;
}

std::string line_label(std::size_t number, std::string_view ledger) {
    return "Line " + std::to_string(number) + " (" + std::string(ledger) + ")";
}

// Checks one line, appending its messages.
ValidatedJournalLine validate_line(const JournalLineInput& input, std::size_t number,
                                   std::vector<std::string>& messages) {
    // A faulty line is still filled in as far as possible and returned, so the remaining lines and
    // the totals are checked in the same pass; the messages alone mark it as faulty. number counts
    // from 1.
    ValidatedJournalLine line;
    line.ledger = std::string(util::trim_unicode_whitespace(input.ledger));
    if (line.ledger.empty()) {
        messages.push_back("Line " + std::to_string(number) + " has no ledger.");
    }
    const std::string side = util::ascii_lower(util::trim_unicode_whitespace(input.side));
    // Only a credit side writes line.debit; a debit side, and a side that is not recognised, leave
    // the struct's default.
    if (side == "cr" || side == "credit") {
        line.debit = false;
    } else if (side != "dr" && side != "debit") {
        messages.push_back("Line " + std::to_string(number) + " side must be debit or credit, not " +
                           side + ".");
    }
    // Negated rather than written as amount <= 0, so that a NaN is refused as well.
    if (!(input.amount > 0.0)) {
        messages.push_back(line_label(number, line.ledger) + " amount must be greater than 0.");
    }
    line.amount = round_to_cents(input.amount);
    if (input.gst_rate && input.taxable_value) {
        const double rate = *input.gst_rate;
        const double taxable = *input.taxable_value;
        // A rate of exactly 40 passes and 0 does not; a NaN in either value fails these
        // comparisons and gets the message below.
        if (rate > 0.0 && rate <= highest_gst_rate && taxable > 0.0) {
            // 18% of 1000.50 gives 180.09, so amounts from 180.04 to 180.14 pass and 180.15 is
            // refused.
            const double expected = round_to_cents(rate * taxable / 100.0);
            // Compared in whole cents, so a difference of exactly five cents is within.
            if (std::fabs(std::round(expected * 100.0) - std::round(line.amount * 100.0)) >
                gst_tolerance_cents) {
                messages.push_back(line_label(number, line.ledger) + ": " +
                                   tally_client::format_plain_decimal(rate) + "% of " +
                                   util::format_two_decimals(taxable) + " is " +
                                   util::format_two_decimals(expected) + ", not " +
                                   util::format_two_decimals(input.amount) + ".");
            }
        } else {
            messages.push_back(line_label(number, line.ledger) +
                               " needs a GST rate between 0 and 40 and a taxable value above 0.");
        }
        line.has_gst = true;
        line.gst_rate = rate;
        line.taxable_value = round_to_cents(taxable);
    } else if (input.gst_rate || input.taxable_value) {
        messages.push_back(line_label(number, line.ledger) +
                           " needs both gstRate and taxableValue, or neither.");
    }
    return line;
}

// The stat adjustment's findings; the canonical natures when it has none.
void validate_stat_adjustment(const StatAdjustmentInput& adjustment, ValidatedJournal& journal,
                              std::vector<std::string>& messages) {
    // match_adjustment_nature returns the table's own spelling, so the comparison with
    // combined_adjustment_nature further down can be exact. Without a match there is nothing to
    // judge the additional nature against, hence the early return.
    journal.nature = match_adjustment_nature(adjustment.nature, ADJUSTMENT_NATURES);
    if (!journal.nature) {
        messages.push_back("Nature of adjustment must be one of: " + join(ADJUSTMENT_NATURES, "; ") +
                           ".");
        return;
    }
    const std::string_view additional = adjustment.additional_nature
                                            ? util::trim_unicode_whitespace(*adjustment.additional_nature)
                                            : std::string_view{};
    const bool combined = *journal.nature == combined_adjustment_nature;
    // The additional nature belongs to the combined nature alone: giving it with another nature is
    // a finding, and so is leaving it out, or blank, with the combined one.
    if (!additional.empty() && !combined) {
        messages.push_back("An additional nature is only supported with " +
                           std::string(combined_adjustment_nature) + ".");
    } else if (!additional.empty()) {
        journal.additional_nature = match_adjustment_nature(additional, ADDITIONAL_NATURES);
        if (!journal.additional_nature) {
            messages.push_back("Additional nature must be one of: " +
                               join(ADDITIONAL_NATURES, "; ") + ".");
        }
    } else if (combined) {
        messages.push_back(std::string(combined_adjustment_nature) + " needs an additional nature: " +
                           join(ADDITIONAL_NATURES, "; ") + ".");
    }
}

}  // namespace

std::optional<std::string> match_adjustment_nature(std::string_view text,
                                                   std::span<const std::string_view> table) {
    // The input is brought to the tables' form before comparing: trimmed, " and " turned into " &
    // ", then lower-cased, so "rent and tax" would match an entry "Rent & Tax" and come back in
    // that spelling. The entries are only lower-cased, so an entry must itself be written with
    // "&"; one containing " and " would not be matched by its own text.
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    std::string spelled;
    spelled.reserve(trimmed.size());
    constexpr std::string_view word = " and ";
    // The spaces on both sides are part of the match, so the "and" inside a word such as "brand"
    // is left alone. Near the end substr returns a shorter piece, which cannot match, instead of
    // reading past the text.
    for (std::size_t at = 0; at < trimmed.size();) {
        if (trimmed.substr(at, word.size()) == word) {
            spelled.append(" & ");
            at += word.size();
        } else {
            spelled.push_back(trimmed[at]);
            ++at;
        }
    }
    const std::string wanted = util::to_lower_full(spelled);
    for (const std::string_view entry : table) {
        if (util::to_lower_full(entry) == wanted) {
            return std::string(entry);
        }
    }
    return std::nullopt;
}

std::expected<ValidatedJournal, std::vector<std::string>> validate_journal_lines(
    const RecordJournalInput& input) {
    std::vector<std::string> messages;
    ValidatedJournal journal;
    if (const auto date = util::check_yyyymmdd(input.date, "date")) {
        journal.date = std::string(*date);
    } else {
        messages.push_back(date.error());
    }
    // The sums add amounts already rounded to cents, so sides that truly differ are about 0.01 or
    // more apart and fail, while the small residue of adding doubles, as when 0.10 and 0.20 do not
    // make exactly 0.30, stays under balance_tolerance.
    double debits = 0.0;
    double credits = 0.0;
    for (std::size_t index = 0; index < input.lines.size(); ++index) {
        ValidatedJournalLine line = validate_line(input.lines[index], index + 1, messages);
        (line.debit ? debits : credits) += line.amount;
        journal.lines.push_back(std::move(line));
    }
    // An empty journal balances at 0 against 0, so the totals alone would let it through.
    if (input.lines.size() < 2) {
        messages.emplace_back("A journal needs at least two lines.");
    }
    // Written so that sums too large to add up (infinite, or not a number) never balance.
    if (!(std::fabs(debits - credits) <= balance_tolerance)) {
        messages.push_back("Debits " + util::format_two_decimals(debits) + " and credits " +
                           util::format_two_decimals(credits) + " must be equal.");
    }
    if (input.stat_adjustment) {
        validate_stat_adjustment(*input.stat_adjustment, journal, messages);
    }
    if (!messages.empty()) {
        return std::unexpected(std::move(messages));
    }
    return journal;
}

std::vector<GstRegistration> read_journal_tax_units(std::string_view answer) {
    std::vector<GstRegistration> registrations;
    for (const std::string_view unit : tally::xml_tag_bodies(answer, "TAXUNIT")) {
        const auto tax_type = tally::xml_attribute_value(unit, "TAXTYPE");
        auto gstin = tally::xml_first_tag_text(unit, "GSTREGNUMBER");
        auto name = tally::xml_attribute_value(unit, "NAME");
        // A unit counts only when its tax type is GST, in any letter case, and both its name and
        // its GST number were found. Others are passed over without an error, so an answer with
        // none gives an empty list.
        if (tax_type && util::ascii_iequals(*tax_type, "GST") && gstin && name) {
            registrations.push_back(GstRegistration{std::move(*name), std::move(*gstin)});
        }
    }
    return registrations;
}

std::expected<std::vector<GstRegistration>, std::string> fetch_journal_tax_units(
    const tally::TallyConnection& connection, std::string_view company,
    tally::GatewayRuntime& runtime) {
    const std::string request = tally::build_collection_request(
        company, "JournalTaxUnits", "TaxUnit", "Name, GSTRegNumber", std::nullopt);
    auto answer = tally::run_export_request(connection, request, runtime);
    // The error is for a request that failed; an answer without registrations is a success, and
    // resolve_journal_ledgers turns the empty list into a message.
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_journal_tax_units(*answer);
}

// names is built from index.ledgers after read has been moved in, so index must stay declared
// before names.
JournalLedgerIndex::JournalLedgerIndex(masters::MasterLookup read)
    : index(std::move(read)), names(index.ledgers) {}

const masters::LedgerInfo* JournalLedgerIndex::find(std::string_view ledger) const {
    const auto position = names.position_of(ledger);
    // The pointer leads into index.ledgers, so it is good only while this index lives and that
    // list is unchanged; null means no such ledger.
    return position ? &index.ledgers[*position] : nullptr;
}

std::vector<std::string> resolve_journal_ledgers(const JournalLedgerIndex& ledgers,
                                                 const std::vector<ValidatedJournalLine>& lines,
                                                 bool has_stat_adjustment,
                                                 const std::vector<GstRegistration>& registrations) {
    std::vector<std::string> messages;
    // The ledger's tax type decides which GST details a line needs. On a GST ledger they are
    // required only with a stat adjustment; on any other ledger giving them is a finding with or
    // without one.
    for (const ValidatedJournalLine& line : lines) {
        const masters::LedgerInfo* ledger = ledgers.find(line.ledger);
        if (ledger == nullptr) {
            messages.push_back("No ledger named " + line.ledger + " in Tally.");
        } else if (util::ascii_iequals(ledger->tax_type, "GST")) {
            if (has_stat_adjustment && !line.has_gst) {
                messages.push_back(ledger->name + " is a GST ledger: give gstRate and taxableValue.");
            }
        } else if (line.has_gst) {
            messages.push_back(ledger->name + " is not a GST ledger: drop gstRate and taxableValue.");
        }
    }
    // A stat adjustment needs exactly one registration. For a journal without an adjustment the
    // list is empty because fetch_journal_company did not ask, so emptiness is a finding only when
    // has_stat_adjustment is set.
    if (has_stat_adjustment && registrations.empty()) {
        messages.emplace_back(
            "The company has no GST registration with a GSTIN, so Tally has no stat adjustment "
            "natures. Add the GSTIN in Tally first.");
    } else if (has_stat_adjustment && registrations.size() > 1) {
        std::string names;
        for (const GstRegistration& registration : registrations) {
            names.append(names.empty() ? "" : ", ").append(registration.name);
        }
        messages.push_back("The company has more than one GST registration (" + names +
                           "); stat adjustments for several registrations are not supported yet.");
    }
    return messages;
}

std::expected<JournalCompany, std::string> fetch_journal_company(
    const tally::TallyConnection& connection, std::string_view company, bool has_stat_adjustment,
    tally::GatewayRuntime& runtime) {
    // A journal judges its ledgers by name and tax type alone, so the groups are not read.
    auto ledgers = masters::fetch_ledger_infos(connection, company, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    JournalCompany read{JournalLedgerIndex(masters::MasterLookup{std::move(*ledgers), {}, {}}), {}};
    // The tax units cost a second request, so they are read only for a journal that needs them.
    if (has_stat_adjustment) {
        auto registrations = fetch_journal_tax_units(connection, company, runtime);
        if (!registrations) {
            return std::unexpected(std::move(registrations.error()));
        }
        read.registrations = std::move(*registrations);
    }
    return read;
}

std::expected<std::vector<std::string>, std::string> check_journal(
    const tally::TallyConnection& connection, std::string_view company,
    const RecordJournalInput& input, tally::GatewayRuntime& runtime) {
    auto journal = validate_journal_lines(input);
    if (!journal) {
        // Findings about the input become the value here, although validate_journal_lines carries
        // them as its error.
        return std::move(journal.error());
    }
    // validate_journal_lines refuses an adjustment whose nature is not in the table, so at this
    // point a nature is present exactly when the input has a stat adjustment.
    const bool has_stat_adjustment = journal->nature.has_value();
    auto read = fetch_journal_company(connection, company, has_stat_adjustment, runtime);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return resolve_journal_ledgers(read->ledgers, journal->lines, has_stat_adjustment,
                                   read->registrations);
}

}  // namespace zorvane::posting
