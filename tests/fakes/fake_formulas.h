// The TDL filter formulas the double can evaluate, read the way TallyPrime reads them:
//
//   formula   := either ("OR" either)*
//   either    := unary ("AND" unary)*
//   unary     := "NOT" unary | "(" formula ")" | test
//   test      := "$$IsEmpty:$Field" | "$Field" operator value
//   operator  := "=" | "STARTING WITH" | "ENDING WITH" | "CONTAINS"
//   value     := a double-quoted text (no quote inside) | a bare number
//
// Keywords and field names are read without regard to ASCII case, and texts are compared
// the same way, as TallyPrime compares strings: `$Name STARTING WITH "rent"` keeps Rent and
// Rent Deposit. A record without the field fails every test but `$$IsEmpty`. Anything else
// cannot be read, and the caller refuses the request. Pure functions; any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::fakes {

// A record's field by its upper-case name; nothing when the record has no such field.
using FakeFieldReader = std::function<std::optional<std::string>(std::string_view field)>;

class FakeFormula {
  public:
    struct Node;

    // The formula read from its text, or nothing when the double cannot evaluate it.
    [[nodiscard]] static std::optional<FakeFormula> parse(std::string_view text);

    [[nodiscard]] bool matches(const FakeFieldReader& field_of) const;

  private:
    explicit FakeFormula(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;
};

}  // namespace zorvane::fakes
