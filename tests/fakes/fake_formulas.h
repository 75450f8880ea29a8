// The TDL filter formulas the double can evaluate, read the way TallyPrime reads them:
//
//   formula   := either ("OR" either)*
//   either    := unary ("AND" unary)*
//   unary     := "NOT" unary | "(" formula ")" | test
//   test      := "$$IsEmpty:$Field"
//              | "$$FilterCount:" Collection ":" Name count-operator whole-number
//              | "$Field" operator value
//              | "$Field" order-operator date
//              | "$Field" number-operator whole-number   (the field read as a whole number)
//   operator  := "=" | "STARTING WITH" | "ENDING WITH" | "CONTAINS"
//   count-operator := "=" | ">" | ">=" | "<" | "<="
//   order-operator := ">=" | "<="
//   number-operator := ">" | ">=" | "<" | "<="
//   value     := a double-quoted text (no quote inside) | a bare number | date
//   date      := "$$Date:" a double-quoted DD-MM-YYYY, compared as YYYYMMDD
//
// `$$FilterCount` counts the records of the record's sub-collection (a voucher's
// LedgerEntries) that pass the formula defined under Name elsewhere in the request.
// Keywords, field and collection names are read without regard to ASCII case, and texts are
// compared the same way, as TallyPrime compares strings: `$Name STARTING WITH "rent"` keeps
// Rent and Rent Deposit. A record without the field fails every test but `$$IsEmpty`; one
// without the sub-collection counts none. Anything else cannot be read, and the caller
// refuses the request. Pure functions; any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::fakes {

// A record's field by its upper-case name; nothing when the record has no such field.
using FakeFieldReader = std::function<std::optional<std::string>(std::string_view field)>;

// The records of a record's sub-collection by its upper-case name (LEDGERENTRIES), each read
// by its own field reader; none when the record has no such sub-collection.
using FakeSubRecordsReader =
    std::function<std::vector<FakeFieldReader>(std::string_view collection)>;

// The text of the formula the request defines under a name (ASCII case aside), if any.
using FakeFormulaDefinitions = std::function<std::optional<std::string>(std::string_view name)>;

class FakeFormula {
  public:
    struct Node;

    // The formula read from its text, or nothing when the double cannot evaluate it. The
    // formulae that `$$FilterCount` names are looked up in `definitions` and read with it.
    [[nodiscard]] static std::optional<FakeFormula> parse(
        std::string_view text, const FakeFormulaDefinitions& definitions = {});

    [[nodiscard]] bool matches(const FakeFieldReader& field_of,
                               const FakeSubRecordsReader& records_of = {}) const;

  private:
    explicit FakeFormula(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;
};

}  // namespace zorvane::fakes
