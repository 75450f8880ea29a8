/*
 * Turns a validated journal into TallyPrime voucher XML, posts it, and compares what was stored
 * with what was sent. record_journal drives the sequence: both rounds of checks come first, then
 * ledger names are replaced by TallyPrime's spelling, then the XML builders produce one string for
 * the import request. The MasterID in the import answer is the key for the read-back, so nothing
 * can be verified without it. Failures before the import report unchanged books, while a lost
 * answer or a created voucher reports that they may have changed. The read-back affects only the
 * result's details, never whether the recording counts as done.
 */
#include "src/posting/journal_recording.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "src/posting/payment_allocations.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/import_answer.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/import_result.h"
#include "tally_client/client/request_writer.h"

namespace zorvane::posting {
namespace {

// Within half a cent, a read-back amount is the amount posted.
constexpr double read_back_tolerance = 0.005;

// Two decimals on the line's side: negative for a debit. Adding zero turns a rounded -0 into 0.
std::string signed_amount_text(bool debit, double value) {
    return util::format_two_decimals((debit ? -value : value) + 0.0);
}

// The separator depends on whether any text has been joined yet, so the sentences are spaced apart
// with no blank in front.
std::string join_messages(const std::vector<std::string>& messages) {
    std::string joined;
    for (const std::string& message : messages) {
        joined.append(joined.empty() ? "" : " ").append(message);
    }
    return joined;
}

// Starts out unverified and without values, so a step of the read-back that fails simply leaves
// its field untouched.
struct ReadBack {
    std::optional<std::string> voucher_number;
    std::optional<std::string> tax_adjustment;
    bool verified = false;
};

// Reads the new voucher and its stat adjustment back; a failed read leaves it unverified.
ReadBack read_journal_back(const tally::TallyConnection& connection, std::string_view company,
                           const std::string& master_id, const ValidatedJournal& journal,
                           tally::GatewayRuntime& runtime) {
    ReadBack read;
    bool lines_match = false;
    const auto snapshot = fetch_voucher_snapshot(connection, company, master_id, runtime);
    // Two levels are tested: the request must have succeeded and must have found a voucher.
    // Otherwise lines_match stays false.
    if (snapshot && *snapshot) {
        const VoucherSnapshot& voucher = **snapshot;
        // A blank voucher number counts as none, so the message does not show an empty one.
        if (voucher.voucher_number && !util::trim_unicode_whitespace(*voucher.voucher_number).empty()) {
            read.voucher_number = voucher.voucher_number;
        }
        lines_match = journal_lines_match_snapshot(journal.lines, voucher.entries);
    }
    // Starts true so that a journal without a stat adjustment is judged by its lines alone.
    bool adjustment_matches = true;
    if (journal.nature) {
        // The filter is built from the parsed number rather than the raw text; an ID that does not
        // parse becomes 0.
        const std::uint64_t number = parse_master_id(master_id).value_or(0);
        const auto answer = tally::run_export_request(
            connection,
            tally::build_collection_request(company, "JournalStat", "Voucher",
                                            "MasterID, TaxAdjustment",
                                            "$MasterID = " + util::format_unsigned(number)),
            runtime);
        if (answer) {
            read.tax_adjustment = read_voucher_tax_adjustment(*answer);
        }
        // A failed request or a voucher without the tag leaves tax_adjustment empty, which counts
        // as a mismatch.
        adjustment_matches =
            read.tax_adjustment && nature_key(*read.tax_adjustment) == nature_key(*journal.nature);
    }
    read.verified = lines_match && adjustment_matches;
    return read;
}

}  // namespace

// The taxable value takes the same sign as the amount. A debit of 1180 with rate 18 and taxable
// value 1000 gives AMOUNT -1180.00, GSTASSESSABLEVALUE -1000.00 and VATEXPAMOUNT -1180.00.
std::string journal_line_xml(const ValidatedJournalLine& line) {
    std::string out = "<ALLLEDGERENTRIES.LIST>";
    tally::append_xml_element(out, "LEDGERNAME", tally::escape_xml_text(line.ledger));
    tally::append_xml_element(out, "ISDEEMEDPOSITIVE", line.debit ? "Yes" : "No");
    tally::append_xml_element(out, "AMOUNT", signed_amount_text(line.debit, line.amount));
    if (line.has_gst) {
        tally::append_xml_element(out, "GSTTAXRATE",
                                  tally_client::format_plain_decimal(line.gst_rate));
        tally::append_xml_element(out, "GSTASSESSABLEVALUE",
                                  signed_amount_text(line.debit, line.taxable_value));
        tally::append_xml_element(out, "VATEXPAMOUNT", signed_amount_text(line.debit, line.amount));
    }
    return out.append("</ALLLEDGERENTRIES.LIST>");
}

std::string join_rendered_lines(const std::vector<ValidatedJournalLine>& lines) {
    std::string out;
    for (const ValidatedJournalLine& line : lines) {
        out.append(journal_line_xml(line));
    }
    return out;
}

// The GSTIN is written twice, as an attribute and as element text, and each place needs its own
// escaping. The additional nature's element is left out altogether when there is none.
std::string stat_adjustment_xml(const GstRegistration& registration, std::string_view nature,
                                const std::optional<std::string>& additional_nature) {
    std::string out = "<GSTREGISTRATION TAXTYPE=\"GST\" TAXREGISTRATION=\"";
    out.append(tally::escape_xml_attr(registration.gstin)).append("\">");
    out.append(tally::escape_xml_text(registration.name)).append("</GSTREGISTRATION>");
    tally::append_xml_element(out, "CMPGSTIN", tally::escape_xml_text(registration.gstin));
    tally::append_xml_element(out, "TAXADJUSTMENT", tally::escape_xml_text(nature));
    tally::append_xml_element(out, "STATPAYMENTTYPE", "GST");
    if (additional_nature) {
        tally::append_xml_element(out, "GSTADDITIONALDETAILS",
                                  tally::escape_xml_text(*additional_nature));
    }
    tally::append_xml_element(out, "VCHENTRYMODE", "As Voucher");
    return out;
}

std::string journal_voucher_xml(const ValidatedJournal& journal, std::string_view narration,
                                const GstRegistration* registration) {
    std::string out =
        R"(<VOUCHER VCHTYPE="Journal" ACTION="Create" OBJVIEW="Accounting Voucher View">)";
    // The date passed the eight-digit check, so it needs no escaping.
    tally::append_xml_element(out, "DATE", journal.date);
    tally::append_xml_element(out, "EFFECTIVEDATE", journal.date);
    tally::append_xml_element(out, "VOUCHERTYPENAME", "Journal");
    // Both the nature and the registration are required; if either is missing the voucher is
    // written as a plain journal, with no error.
    if (journal.nature && registration != nullptr) {
        out.append(stat_adjustment_xml(*registration, *journal.nature, journal.additional_nature));
    }
    tally::append_xml_element(out, "NARRATION", tally::escape_xml_text(narration));
    out.append(join_rendered_lines(journal.lines));
    return out.append("</VOUCHER>");
}

bool journal_lines_match_snapshot(const std::vector<ValidatedJournalLine>& lines,
                                  const std::vector<SnapshotEntry>& entries) {
    if (entries.empty()) {
        return false;
    }
    for (const ValidatedJournalLine& line : lines) {
        const double signed_amount = line.debit ? -line.amount : line.amount;
        bool found = false;
        for (const SnapshotEntry& entry : entries) {
            if (util::ascii_iequals(entry.ledger, line.ledger) &&
                std::fabs(entry.amount - signed_amount) < read_back_tolerance) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> read_voucher_tax_adjustment(std::string_view answer) {
    const auto vouchers = tally::xml_tag_bodies(answer, "VOUCHER");
    if (vouchers.empty()) {
        return std::nullopt;
    }
    return tally::xml_first_tag_text(vouchers.front(), "TAXADJUSTMENT");
}

// Spaces and signs drop out, so "Reversal of Input Tax Credit" becomes "reversalofinputtaxcredit".
// Both sides of a comparison must go through this function.
std::string nature_key(std::string_view text) {
    return util::alphanumeric_key(text);
}

JournalOutcome record_journal(const tally::TallyConnection& connection, std::string_view company,
                              const RecordJournalInput& input, tally::GatewayRuntime& runtime) {
    // The input's own checks run before any gateway call, so a bad input is rejected without
    // contacting TallyPrime.
    auto journal = validate_journal_lines(input);
    if (!journal) {
        return {std::unexpected(join_messages(journal.error()))};
    }
    const bool has_stat_adjustment = journal->nature.has_value();
    auto read = fetch_journal_company(connection, company, has_stat_adjustment, runtime);
    if (!read) {
        return {std::unexpected(std::move(read.error()))};
    }
    const std::vector<std::string> findings = resolve_journal_ledgers(
        read->ledgers, journal->lines, has_stat_adjustment, read->registrations);
    if (!findings.empty()) {
        return {std::unexpected(join_messages(findings))};
    }
    // The voucher names every ledger as TallyPrime does.
    for (ValidatedJournalLine& line : journal->lines) {
        // The result of find is dereferenced untested, which relies on the empty findings above
        // meaning that every ledger was resolved. The new names also serve the read-back, which
        // compares them with the stored entries.
        line.ledger = read->ledgers.find(line.ledger)->name;
    }
    const std::string narration(util::trim_unicode_whitespace(input.narration.value_or("")));
    // Points into read, which must stay alive and unchanged until the voucher XML is built. Taking
    // the front relies on the findings having ruled out an empty list.
    const GstRegistration* registration =
        has_stat_adjustment ? &read->registrations.front() : nullptr;
    const auto answer = tally::run_import_request(
        connection,
        tally::build_import_request(company, "Vouchers",
                                    journal_voucher_xml(*journal, narration, registration)),
        runtime);
    if (!answer) {
        // The import may have reached TallyPrime before the answer was lost.
        return {std::unexpected(answer.error()), true};
    }
    const tally_client::ImportResult counters = tally_client::read_import_result(*answer);
    // Worked out before the success test, because a rejected import can still have created or
    // altered something, and the caller must learn of it.
    const bool books_changed = counters.created > 0 || counters.altered > 0;
    // An answer that passes as successful but counts no created voucher is still a failure.
    if (!tally::import_succeeded(*answer) || counters.created <= 0) {
        return {std::unexpected(
                    tally::describe_import_rejection(*answer, "Tally did not create the Journal")),
                books_changed};
    }
    // Without this ID the new voucher cannot be looked up. The outcome is then an error, yet it
    // reports changed books because the voucher exists.
    const std::string master_id(util::trim_unicode_whitespace(counters.last_voucher_id.value_or("")));
    if (master_id.empty()) {
        return {std::unexpected(std::string("Tally created the Journal but did not return its MasterID")),
                true};
    }
    // Only debits are added, as the balance check has already matched them with the credits:
    // debits of 1000 and 180 against a credit of 1180 give a total of 1180.
    double debits = 0.0;
    for (const ValidatedJournalLine& line : journal->lines) {
        debits += line.debit ? line.amount : 0.0;
    }
    RecordJournalResult result;
    result.master_id = master_id;
    result.date = journal->date;
    result.total = round_to_cents(debits);
    // The voucher is already recorded here, so a failed read-back only clears verified and adds a
    // warning to the message.
    ReadBack back = read_journal_back(connection, company, master_id, *journal, runtime);
    result.voucher_number = std::move(back.voucher_number);
    result.tax_adjustment = std::move(back.tax_adjustment);
    result.verified = back.verified;
    // The voucher number brings its own trailing space, so the sentence reads the same without it:
    // "Recorded Journal 12 for 1180.00" or "Recorded Journal for 1180.00".
    result.message = "Recorded Journal " +
                     (result.voucher_number ? *result.voucher_number + " " : std::string()) +
                     "for " + util::format_two_decimals(result.total) + " on " + result.date +
                     " (MasterID " + master_id + ")" +
                     (journal->nature ? ", stat adjustment: " + *journal->nature : std::string()) +
                     (result.verified ? "" : ". Could not read it back to verify; check Tally.");
    return {std::move(result), true};
}

}  // namespace zorvane::posting
