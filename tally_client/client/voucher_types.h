// A company's voucher types and the base type of each: the reserved type (Sales, Purchase,
// Credit Note, Debit Note, Payment, Receipt, Journal, Contra, ...) at the top of the type's
// parent chain. A company makes its own types under the reserved ones ("Expense" filed under
// Purchase, "Tax Invoice" under Sales), so a voucher's kind is told by its base type, never by
// words in its type's name. Reading is pure; fetching blocks for one request.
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

// One VOUCHERTYPE of TallyPrime's answer: NAME and RESERVEDNAME attributes, PARENT child (a
// type without a NAME attribute takes its own NAME child).
// A PARENT of "&#4; Primary" (TallyPrime's mark for "not set") is no parent.
struct TallyVoucherType {
    std::string name;
    std::optional<std::string> parent;
    // The reserved type this type is, when it is one of TallyPrime's own.
    std::optional<std::string> reserved_name;

    friend bool operator==(const TallyVoucherType&, const TallyVoucherType&) = default;
};

// The VOUCHERTYPE elements of an answer, those without a name left out. Never fails: a fault
// in the XML ends the reading with what was completed.
[[nodiscard]] std::vector<TallyVoucherType> read_voucher_types(std::string_view answer);

// The voucher types of the company the client addresses: one inline collection export.
[[nodiscard]] std::expected<std::vector<TallyVoucherType>, TallySdkError> get_voucher_types(
    const TallyClient& client);

// The base type of each voucher type, by name (ASCII letters without regard to case).
class VoucherBaseTypes {
  public:
    VoucherBaseTypes() = default;
    explicit VoucherBaseTypes(const std::vector<TallyVoucherType>& types);

    // The reserved name at the top of the type's parent chain: the first type up the chain
    // that carries a reserved name, else the last type reached (a chain broken by an unknown
    // parent, or running in a circle, stops where it breaks). A name the company does not
    // list is its own base type, as TallyPrime's reserved types are named after themselves.
    [[nodiscard]] std::string base_type_of(std::string_view type_name) const;

  private:
    std::unordered_map<std::string, std::string> base_by_folded_name_;
};

}  // namespace zorvane::tally_client
