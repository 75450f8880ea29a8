/*
 * Reads each ledger's tax type and duty head from a TallyPrime answer and settles which GST head,
 * if any, a ledger name stands for. The records go into LedgerTaxHeads, which works out one entry
 * per folded name when it is built and afterwards only looks names up. The master's tax type
 * decides first; the words in the name are asked when the table has no verdict.
 */
#include "tally_client/client/ledger_tax_heads.h"

#include <array>
#include <utility>

#include "src/util/text.h"
#include "tally_client/client/answer_reading.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"

namespace zorvane::tally_client {
namespace {

// Makes the table's keys and the names looked up in it alike, so both sides must go through here:
// " Output CGST " and "output cgst" meet in one entry.
std::string folded_name(std::string_view name) {
    return util::to_lower_full(util::trim_unicode_whitespace(name));
}

// Whether `word` stands in `name` as a whole word (between characters that are not letters
// or digits), so "Output CGST" names CGST and "Processing Charges" no cess.
bool has_word(std::string_view name, std::string_view word) {
    auto is_word_char = [](char c) {
        // Each byte of a multi-byte UTF-8 character counts as part of a word, so a word right
        // beside a non-ASCII letter is not whole.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    // A hit inside a longer word does not end the search: in "excess cess" the first "cess"
    // follows an x and is refused, the second one counts.
    for (std::size_t at = name.find(word); at != std::string_view::npos;
         at = name.find(word, at + 1)) {
        const bool starts = at == 0 || !is_word_char(name[at - 1]);
        const std::size_t end = at + word.size();
        const bool ends = end == name.size() || !is_word_char(name[end]);
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<TallyLedgerTax> read_ledger_taxes(std::string_view answer) {
    std::vector<TallyLedgerTax> ledgers;
    read_named_records<TallyLedgerTax>(
        answer, "LEDGER",
        [](TallyLedgerTax& ledger, std::string_view element, std::string_view text) {
            // The first of each: the ledger's own field comes before any list of the same tag.
            if (element == "TAXTYPE" && !ledger.tax_type) {
                // A text that gives no value leaves the field empty, so a later element of the
                // same tag can still fill it.
                ledger.tax_type = usable_value(text);
            } else if (element == "GSTDUTYHEAD" && !ledger.duty_head) {
                ledger.duty_head = usable_value(text);
            }
        },
        [&](TallyLedgerTax&& ledger) { ledgers.push_back(std::move(ledger)); });
    return ledgers;
}

std::expected<std::vector<TallyLedgerTax>, TallySdkError> get_ledger_taxes(
    const TallyClient& client) {
    // The request builder is handed over uncalled, because the company it needs is settled inside
    // the call.
    auto answer = send_request_for_current_company(client, build_ledger_tax_collection_request);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_ledger_taxes(*answer);
}

std::optional<GstTaxHead> gst_head_of_duty(std::string_view duty_head) {
    const std::string_view head = util::trim_unicode_whitespace(duty_head);
    // Compares the whole duty head, not words in it: "cgst" matches, "Output CGST" does not.
    const auto is_one_of = [&](std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            if (util::ascii_iequals(head, name)) {
                return true;
            }
        }
        return false;
    };
    if (is_one_of({"IGST", "Integrated Tax"})) {
        return GstTaxHead::Integrated;
    }
    if (is_one_of({"CGST", "Central Tax"})) {
        return GstTaxHead::Central;
    }
    if (is_one_of({"SGST/UTGST", "SGST", "UTGST", "State Tax", "UT Tax"})) {
        return GstTaxHead::State;
    }
    if (is_one_of({"Cess", "State Cess"})) {
        return GstTaxHead::Cess;
    }
    return std::nullopt;
}

std::optional<GstTaxHead> gst_head_by_name(std::string_view ledger_name) {
    const std::string name = util::to_lower_full(ledger_name);
    // The order decides when a name holds several heads: "CGST + SGST" gives Central. The words
    // are lower case because the name has been lowered first.
    if (has_word(name, "igst")) {
        return GstTaxHead::Integrated;
    }
    if (has_word(name, "cgst")) {
        return GstTaxHead::Central;
    }
    if (has_word(name, "sgst") || has_word(name, "utgst")) {
        return GstTaxHead::State;
    }
    if (has_word(name, "cess")) {
        return GstTaxHead::Cess;
    }
    return std::nullopt;
}

bool is_round_off_name(std::string_view ledger_name) {
    const std::string name = util::to_lower_full(ledger_name);
    const auto contains = [&](std::string_view part) {
        return name.find(part) != std::string::npos;
    };
    // As a whole word "round" takes "Round Off" but not "Ground Rent"; the other parts may stand
    // inside a longer word.
    return has_word(name, "round") || contains("rounding") || contains("roundoff") ||
           contains("round-off");
}

LedgerTaxHeads::LedgerTaxHeads(const std::vector<TallyLedgerTax>& ledgers) {
    for (const TallyLedgerTax& ledger : ledgers) {
        Known known;
        // Any tax type other than GST keeps this true with no head, which head_of reads as a firm
        // "no tax ledger".
        known.has_tax_type = ledger.tax_type.has_value();
        if (ledger.tax_type && util::ascii_iequals(util::trim_unicode_whitespace(*ledger.tax_type), "GST")) {
            known.head = ledger.duty_head ? gst_head_of_duty(*ledger.duty_head) : std::nullopt;
            // A GST ledger whose head is not one of the four is told by its name.
            known.has_tax_type = known.head.has_value();
        }
        // Of two ledgers whose names fold alike, the first keeps its entry and the later one is
        // dropped.
        by_folded_name_.try_emplace(folded_name(ledger.name), known);
    }
}

std::optional<GstTaxHead> LedgerTaxHeads::head_of(std::string_view ledger_name) const {
    if (const auto found = by_folded_name_.find(folded_name(ledger_name));
        found != by_folded_name_.end() && found->second.has_tax_type) {
        // May be empty on purpose: "Output CGST" with tax type "Others" ends here with none and
        // never reaches the test by name.
        return found->second.head;
    }
    return gst_head_by_name(ledger_name);
}

}  // namespace zorvane::tally_client
