/*
 * Builds Import Data envelopes that delete a voucher or alter it whole, sends them, and turns
 * TallyPrime's answer into a result with a message. For a delete, the envelope is built first and
 * then handed to the sending call. A ledger change starts from checked, trimmed arguments, finds
 * the voucher in the day book, renames the ledger on a copy, writes the whole copy out and sends
 * it. Both paths share one sender and one judge of the counters. An unexpected value means a check
 * failed or no answer came; a refusal by TallyPrime comes back as an ordinary result that is not
 * confirmed.
 */
#include "src/posting/voucher_alteration.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "src/masters/gateway_calls.h"
#include "src/posting/voucher_snapshot.h"
#include "src/tally/import_answer.h"
#include "src/tally/xml_escape.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"
#include "tally_client/client/import_result.h"

namespace zorvane::posting {
namespace {

// Handed to the gateway by send, so deleting and altering wait under the same limit.
constexpr std::chrono::seconds alteration_timeout{30};
// Limits the raw answer quoted in a refusal; TallyPrime's own line errors are quoted in full.
constexpr std::size_t answer_excerpt_chars = 280;

// The count must not be negative: the cast would turn -1 into a huge length and the string
// constructor would throw.
std::string indent(int blanks, std::string_view line) {
    return std::string(static_cast<std::size_t>(blanks), ' ').append(line);
}

// The Import Data frame around the voucher lines (already indented), one line feed between
// lines, none after the last.
std::string import_envelope(std::string_view voucher_lines) {
    std::string out = "<ENVELOPE>\n  <HEADER>\n    <TALLYREQUEST>Import Data</TALLYREQUEST>\n"
                      "  </HEADER>\n  <BODY>\n    <IMPORTDATA>\n      <REQUESTDESC>\n"
                      "        <REPORTNAME>Vouchers</REPORTNAME>\n      </REQUESTDESC>\n"
                      "      <REQUESTDATA>\n        <TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\n";
    // Goes in as it stands, so names and numbers must be escaped by now. The text that follows
    // opens with a line feed, which is why the last voucher line brings none.
    out.append(voucher_lines);
    out.append("\n        </TALLYMESSAGE>\n      </REQUESTDATA>\n    </IMPORTDATA>\n  </BODY>\n"
               "</ENVELOPE>");
    return out;
}

// Escapes the value itself, unlike element below; a value escaped beforehand would have its
// ampersands escaped twice.
std::string attribute(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + tally::escape_xml_attr(value) + "\"";
}

// The text must arrive escaped, since it is written unchanged. The closing line feed lets callers
// append one element after another.
std::string element(int blanks, std::string_view name, std::string_view escaped) {
    return indent(blanks, "<" + std::string(name) + ">" + std::string(escaped) + "</" +
                              std::string(name) + ">\n");
}

struct JudgedCounters {
    tally_client::ImportResult counters;
    bool status_zero = false;
    bool confirmed = false;
    // Filled in even when the import is confirmed, so a caller must put its own message in place
    // of it on success.
    std::string refusal;
};

// The rule of an import that went through, plus the counter that must show the change.
JudgedCounters judge(std::string_view answer, std::int64_t changed, std::string_view verb,
                     std::string_view counter) {
    JudgedCounters judged;
    judged.counters = tally_client::read_import_result(answer);
    // Lower-casing the answer finds the tag in any letter case; the 0 must stand directly between
    // the tags.
    judged.status_zero = util::ascii_lower(answer).find("<status>0</status>") != std::string::npos;
    const auto& counters = judged.counters;
    // One created-nothing sign is enough to withhold confirmation: a counter of 1 together with
    // one line error is still not confirmed, although the books did change.
    judged.confirmed = changed > 0 && counters.errors <= 0 && counters.exceptions <= 0 &&
                       counters.line_errors.empty() && !judged.status_zero;
    // Line errors give TallyPrime's own reason, so they take the place of the counters; two of
    // them, A and B, read "A; B".
    if (!counters.line_errors.empty()) {
        for (const std::string& line : counters.line_errors) {
            judged.refusal.append(judged.refusal.empty() ? "" : "; ").append(line);
        }
    } else {
        // With altered=0 and errors=1 this reads "Tally did not alter the voucher (altered=0,
        // errors=1, exceptions=0, status_zero=false)", then the excerpt.
        judged.refusal = "Tally did not " + std::string(verb) + " the voucher (" +
                         std::string(counter) + "=" + std::to_string(changed) +
                         ", errors=" + std::to_string(counters.errors) +
                         ", exceptions=" + std::to_string(counters.exceptions) +
                         ", status_zero=" + (judged.status_zero ? "true" : "false") +
                         "). Response: " + tally::response_excerpt(answer, answer_excerpt_chars);
    }
    return judged;
}

// TallyPrime's LASTVCHID as the message quotes it: none when it names no voucher (0), as
// posting reads it.
std::string last_voucher_suffix(const std::optional<std::string>& last_voucher_id) {
    // The suffix brings its own leading blank, so callers append it directly and nothing is left
    // over when there is no id.
    const auto id = tally::created_voucher_id(last_voucher_id);
    return id ? " (LASTVCHID " + *id + ")" : std::string();
}

// Returns the raw answer without judging it. Both failures, a gateway that cannot be opened and a
// request that fails, come back as text for the caller to pass on.
std::expected<std::string, std::string> send(const tally::TallyConnection& connection,
                                             std::string_view envelope, std::string operation,
                                             tally::GatewayRuntime& runtime) {
    auto gateway = masters::open_gateway(connection, alteration_timeout, std::move(operation));
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto answer = tally::run_raw_tally_request(*gateway, envelope, runtime);
    if (!answer) {
        return std::unexpected(tally_client::describe_tally_error(answer.error()));
    }
    return std::move(*answer);
}

// A magnitude on the side given: "-" in front on the debit side.
std::string signed_amount(double magnitude, bool debit) {
    // The sign comes from the side alone, whatever sign the number had: 1500 and -1500 both give
    // "-1500.00" on the debit side and "1500.00" on the credit side.
    std::string text = util::format_two_decimals(std::fabs(magnitude));
    return debit ? "-" + text : text;
}

std::string bill_amount(const tally_client::TallyBillAllocation& bill) {
    // Text kept from reading wins over the number and carries its own sign, so the bill's side is
    // not applied to it.
    if (bill.amount_text) {
        return tally::escape_xml_text(*bill.amount_text);
    }
    // Zero is written apart because a debit bill of 0 would otherwise come out as "-0.00".
    return bill.amount == 0.0 ? util::format_two_decimals(0.0)
                              : signed_amount(bill.amount, !bill.is_credit);
}

}  // namespace

std::expected<std::string, std::string> delete_voucher_xml(const DeleteVoucherInput& input) {
    auto date = util::check_yyyymmdd(input.date, "date");
    if (!date) {
        return std::unexpected(std::move(date.error()));
    }
    // Trimmed before the test, so a type made of blanks is refused here instead of being sent as
    // an empty VCHTYPE.
    const std::string type = util::trimmed_text(input.voucher_type);
    if (type.empty()) {
        return std::unexpected("voucherType is required");
    }
    const std::string number = util::trimmed_text(input.voucher_number);
    if (number.empty()) {
        return std::unexpected("voucherNumber is required for delete");
    }
    // The attributes alone name the voucher, so the element has no content. The date is the one
    // returned by the check, not the raw input.
    return import_envelope(indent(10, "<VOUCHER " + attribute("DATE", *date) + " " +
                                          attribute("TAGNAME", "Voucher Number") + " " +
                                          attribute("TAGVALUE", number) + " " +
                                          attribute("VCHTYPE", type) + " " +
                                          attribute("ACTION", "Delete") + "></VOUCHER>"));
}

std::expected<JudgedAnswer<DeleteVoucherResult>, std::string> tally_delete_voucher_blocking(
    const tally::TallyConnection& connection, std::string_view envelope, std::string_view label,
    tally::GatewayRuntime& runtime) {
    auto answer = send(connection, envelope, "tally_delete_voucher", runtime);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // The counters are read here because judge must be told which of them has to show the change.
    const tally_client::ImportResult counters = tally_client::read_import_result(*answer);
    const JudgedCounters judged = judge(*answer, counters.deleted, "delete", "deleted");
    DeleteVoucherResult result{judged.confirmed, judged.refusal, counters.deleted,
                               tally::created_voucher_id(counters.last_voucher_id)};
    if (judged.confirmed) {
        // No blank is added before the label, so it must start with one: " Payment 12" gives
        // "Deleted voucher Payment 12".
        result.message = "Deleted voucher" + std::string(label) +
                         last_voucher_suffix(counters.last_voucher_id);
    }
    // Follows the counter and not the confirmation: deleted=1 with a line error gives a result
    // that is not ok but still reports changed books.
    return JudgedAnswer<DeleteVoucherResult>{std::move(result), counters.deleted > 0};
}

bool voucher_mentions_ledger(const TallyVoucher& voucher, std::string_view ledger) {
    for (const auto& entry : voucher.ledger_entries) {
        if (util::ascii_iequals(entry.ledger_name, ledger)) {
            return true;
        }
    }
    // A voucher whose party alone names the ledger also counts; the rename then changes the party
    // and no entry.
    return voucher.party_ledger_name && util::ascii_iequals(*voucher.party_ledger_name, ledger);
}

// Neither view may point into this voucher's own strings, because the loop overwrites them while
// later entries are still being compared.
void rename_ledger_in_voucher(TallyVoucher& voucher, std::string_view from, std::string_view to) {
    for (auto& entry : voucher.ledger_entries) {
        if (util::ascii_iequals(entry.ledger_name, from)) {
            entry.ledger_name = std::string(to);
        }
    }
    if (voucher.party_ledger_name && util::ascii_iequals(*voucher.party_ledger_name, from)) {
        voucher.party_ledger_name = std::string(to);
    }
    // Must come after both renames, since it compares the new names. With party A and entries A
    // and Bank, moving A to B leaves B flagged and Bank not. Without a party ledger the flags stay
    // as read.
    if (voucher.party_ledger_name) {
        for (auto& entry : voucher.ledger_entries) {
            entry.is_party_ledger = util::ascii_iequals(entry.ledger_name, *voucher.party_ledger_name);
        }
    }
}

TallyVoucher clone_voucher_row(const TallyVoucher& voucher) {
    return voucher;
}

std::expected<std::string, std::string> replace_ledger_alter_xml(const TallyVoucher& voucher) {
    if (voucher.ledger_entries.size() < 2) {
        return std::unexpected("Voucher must have at least two ledger entries");
    }
    // The lines below write ledger entries and their bills but no stock, so a voucher with
    // inventory would be sent back without it.
    if (!voucher.inventory_entries.empty()) {
        return std::unexpected(std::string(stock_lines_refusal));
    }
    // Type and number are not tested for being empty here. replace_voucher_ledger arrives with a
    // voucher already matched on both; another caller must make sure of them itself.
    const std::string type = util::trimmed_text(voucher.voucher_type_name);
    const std::string number = util::trimmed_text(voucher.voucher_number.value_or(""));
    const std::string effective = util::trimmed_text(voucher.effective_date.value_or(""));
    std::string lines = indent(10, "<VOUCHER " + attribute("DATE", voucher.date) + " " +
                                       attribute("TAGNAME", "Voucher Number") + " " +
                                       attribute("TAGVALUE", number) + " " +
                                       attribute("VCHTYPE", type) + " " +
                                       attribute("ACTION", "Alter") + " " +
                                       attribute("OBJVIEW", "Accounting Voucher View") + ">\n");
    lines += element(12, "DATE", tally::escape_xml_text(voucher.date));
    lines += element(12, "VOUCHERTYPENAME", tally::escape_xml_text(type));
    lines += element(12, "VOUCHERNUMBER", tally::escape_xml_text(number));
    // A voucher without an effective date gets its own date: 20250401 appears in both elements.
    lines += element(12, "EFFECTIVEDATE",
                     tally::escape_xml_text(effective.empty() ? voucher.date : effective));
    // A blank narration is left out rather than sent as an empty element; the party name below is
    // treated the same way.
    if (const std::string narration = util::trimmed_text(voucher.narration.value_or(""));
        !narration.empty()) {
        lines += element(12, "NARRATION", tally::escape_xml_text(narration));
    }
    if (const std::string party = util::trimmed_text(voucher.party_ledger_name.value_or(""));
        !party.empty()) {
        lines += element(12, "PARTYLEDGERNAME", tally::escape_xml_text(party));
    }
    for (const auto& entry : voucher.ledger_entries) {
        // The side decides both the flag and the sign, which must agree: a debit of 1500 is "Yes"
        // with "-1500.00", a credit is "No" with "1500.00". An amount kept as text is written with
        // the sign it already has.
        const bool debit = !entry.is_credit;
        lines += indent(12, "<ALLLEDGERENTRIES.LIST>\n");
        lines += element(14, "LEDGERNAME", tally::escape_xml_text(entry.ledger_name));
        lines += element(14, "ISDEEMEDPOSITIVE", debit ? "Yes" : "No");
        lines += element(14, "ISPARTYLEDGER", entry.is_party_ledger ? "Yes" : "No");
        lines += element(14, "AMOUNT", entry.amount_text ? tally::escape_xml_text(*entry.amount_text)
                                                         : signed_amount(entry.amount, debit));
        // Bills stay with their entry under their old names, so they move to the new ledger when
        // the entry was renamed.
        for (const auto& bill : entry.bill_allocations) {
            lines += indent(14, "<BILLALLOCATIONS.LIST>\n");
            lines += element(16, "NAME", tally::escape_xml_text(bill.name));
            if (const std::string bill_type = util::trimmed_text(bill.bill_type.value_or(""));
                !bill_type.empty()) {
                lines += element(16, "BILLTYPE", tally::escape_xml_text(bill_type));
            }
            lines += element(16, "AMOUNT", bill_amount(bill));
            lines += indent(14, "</BILLALLOCATIONS.LIST>\n");
        }
        lines += indent(12, "</ALLLEDGERENTRIES.LIST>\n");
    }
    // No line feed here, since import_envelope supplies it.
    lines += indent(10, "</VOUCHER>");
    return import_envelope(lines);
}

std::expected<JudgedAnswer<ReplaceLedgerResult>, std::string> tally_replace_voucher_ledger_blocking(
    const tally::TallyConnection& connection, std::string_view envelope, std::string_view label,
    tally::GatewayRuntime& runtime) {
    auto answer = send(connection, envelope, "tally_replace_voucher_ledger", runtime);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    const tally_client::ImportResult counters = tally_client::read_import_result(*answer);
    const JudgedCounters judged = judge(*answer, counters.altered, "alter", "altered");
    ReplaceLedgerResult result{judged.confirmed, judged.refusal};
    if (judged.confirmed) {
        // The blank is part of this text, so unlike the delete label this one must not start with
        // one.
        result.message = "Updated " + std::string(label) + last_voucher_suffix(counters.last_voucher_id);
    }
    return JudgedAnswer<ReplaceLedgerResult>{std::move(result), counters.altered > 0};
}

std::expected<LedgerReplacement, std::string> check_ledger_replacement(
    std::string_view date, std::string_view voucher_type, std::string_view voucher_number,
    std::string_view from_ledger, std::string_view to_ledger) {
    auto checked_date = util::check_yyyymmdd(date, "date");
    if (!checked_date) {
        return std::unexpected(std::move(checked_date.error()));
    }
    // The order must follow the struct's fields; they are all strings, so two swapped values would
    // still compile.
    LedgerReplacement replacement{std::string(*checked_date), util::trimmed_text(voucher_type),
                                  util::trimmed_text(voucher_number),
                                  util::trimmed_text(from_ledger), util::trimmed_text(to_ledger)};
    if (replacement.voucher_type.empty()) {
        return std::unexpected("voucherType is required");
    }
    if (replacement.voucher_number.empty()) {
        return std::unexpected("voucherNumber is required to alter a voucher");
    }
    if (replacement.from_ledger.empty() || replacement.to_ledger.empty()) {
        return std::unexpected("fromLedger and toLedger are required");
    }
    return replacement;
}

std::expected<JudgedAnswer<ReplaceLedgerResult>, std::string> replace_voucher_ledger(
    const tally::TallyConnection& connection, const std::vector<TallyVoucher>& day_book,
    const LedgerReplacement& replacement, tally::GatewayRuntime& runtime) {
    // Points into the caller's day book, which must stay unchanged until the copy below is made.
    const TallyVoucher* found = nullptr;
    for (const TallyVoucher& voucher : day_book) {
        // Letter case matters in the number but not in the type, and a voucher without a number
        // cannot match.
        if (voucher.date == replacement.date &&
            util::ascii_iequals(voucher.voucher_type_name, replacement.voucher_type) &&
            voucher.voucher_number &&
            util::trim_unicode_whitespace(*voucher.voucher_number) == replacement.voucher_number) {
            found = &voucher;
            break;
        }
    }
    const std::string named = replacement.voucher_type + " " + replacement.voucher_number;
    if (found == nullptr) {
        return std::unexpected("Voucher " + named + " on " + replacement.date + " was not found");
    }
    TallyVoucher voucher = clone_voucher_row(*found);
    if (!voucher_mentions_ledger(voucher, replacement.from_ledger)) {
        return std::unexpected("Ledger '" + replacement.from_ledger + "' is not on voucher " + named);
    }
    // Must run before the rename, after which a moved entry would itself match the new name. It
    // keeps two entries from ending up on one ledger, and also stops a change from an entry's
    // ledger to the same name, such as Cash to CASH.
    for (const auto& entry : voucher.ledger_entries) {
        if (util::ascii_iequals(entry.ledger_name, replacement.to_ledger)) {
            return std::unexpected("'" + replacement.to_ledger +
                                   "' is already on this voucher; pick a different ledger");
        }
    }
    rename_ledger_in_voucher(voucher, replacement.from_ledger, replacement.to_ledger);
    // A voucher with stock lines or a single entry is refused here, before anything is sent.
    auto envelope = replace_ledger_alter_xml(voucher);
    if (!envelope) {
        return std::unexpected(std::move(envelope.error()));
    }
    return tally_replace_voucher_ledger_blocking(connection, *envelope, named, runtime);
}

}  // namespace zorvane::posting
