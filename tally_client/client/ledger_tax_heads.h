// Which ledgers of a company are GST tax ledgers, and of which head. A ledger is a tax ledger
// by its master: TAXTYPE "GST" and its GSTDUTYHEAD. Companies name their ledgers freely, so a
// sales ledger called "Interstate Sale (IGST) @18%" carries goods, not IGST; words in a
// ledger's name decide only for a ledger whose master carries no tax type at all (or a GST
// ledger whose head is not one of the four). Reading is pure; fetching blocks for one
// request. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

enum class GstTaxHead { Integrated, Central, State, Cess };

// One LEDGER of TallyPrime's answer: the NAME attribute and the TAXTYPE and GSTDUTYHEAD
// children, each absent when missing, blank or TallyPrime's "not set" mark.
struct TallyLedgerTax {
    std::string name;
    std::optional<std::string> tax_type;
    std::optional<std::string> duty_head;

    friend bool operator==(const TallyLedgerTax&, const TallyLedgerTax&) = default;
};

// The LEDGER elements of an answer, those without a name left out. Never fails: a fault in
// the XML ends the reading with what was completed.
[[nodiscard]] std::vector<TallyLedgerTax> read_ledger_taxes(std::string_view answer);

// The ledgers' tax fields of the company the client addresses: one inline collection export.
[[nodiscard]] std::expected<std::vector<TallyLedgerTax>, TallySdkError> get_ledger_taxes(
    const TallyClient& client);

// The head a duty head names (trimmed, ASCII case aside): "IGST" and "Integrated Tax";
// "CGST" and "Central Tax"; "SGST/UTGST", "SGST", "UTGST", "State Tax" and "UT Tax"; "Cess"
// and "State Cess". None for anything else.
[[nodiscard]] std::optional<GstTaxHead> gst_head_of_duty(std::string_view duty_head);

// The head words in a ledger's name give, as whole words (ASCII case aside): "igst", then
// "cgst", then "sgst" or "utgst", then "cess" (Unicode lower case). The last resort only.
[[nodiscard]] std::optional<GstTaxHead> gst_head_by_name(std::string_view ledger_name);

// Whether a ledger's name is that of a round-off ledger, which evens an invoice out to the
// rupee and is no part of the supply: "round" as a whole word, or "rounding", "roundoff" or
// "round-off" anywhere (Unicode lower case).
[[nodiscard]] bool is_round_off_name(std::string_view ledger_name);

// The GST head of each ledger of a company, by name (trimmed, full Unicode lower case).
class LedgerTaxHeads {
  public:
    // Knows no ledger: every ledger is told by its name.
    LedgerTaxHeads() = default;
    explicit LedgerTaxHeads(const std::vector<TallyLedgerTax>& ledgers);

    // The head the ledger posts tax to, or none when it is no GST tax ledger. A ledger whose
    // master has TAXTYPE GST takes the head of its GSTDUTYHEAD; one whose master has another
    // tax type ("Others", "TDS") is none. Only a ledger the company does not list, or whose
    // master has no tax type (or GST without a known head), is told by its name.
    [[nodiscard]] std::optional<GstTaxHead> head_of(std::string_view ledger_name) const;

  private:
    struct Known {
        bool has_tax_type = false;
        std::optional<GstTaxHead> head;
    };
    std::unordered_map<std::string, Known> by_folded_name_;
};

}  // namespace zorvane::tally_client
