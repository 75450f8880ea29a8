/*
 * Turns the text of a filter formula into a tree of nodes and tests records against that tree.
 * FakeFormula::parse runs a recursive-descent Reader in which OR, AND and NOT each have a level of
 * their own, and a null or empty result means the text is refused. A count over a sub-collection
 * opens a second Reader on the formula it names, so the finished tree needs no definitions later.
 * FakeFormula::matches walks the tree with evaluate, which pulls field values and sub-records
 * through the caller's functions and keeps no state between records.
 */
#include "tests/fakes/fake_formulas.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

// One step of a read formula; kind decides which of the other members mean anything. Once read, a
// node is held through pointers to const, so copies of a formula can share one tree.
struct FakeFormula::Node {
    enum class Kind {
        Or,
        And,
        Not,
        IsEmpty,
        FilterCount,
        Equals,
        StartsWith,
        EndsWith,
        Contains,
        Ordered,
        // A field read as a whole number against a bare number.
        NumberOrdered,
    };
    // How a count or a date compares with the value.
    enum class Order { Equal, Greater, AtLeast, Less, AtMost };
    Kind kind = Kind::Equals;
    // The formula a FilterCount applies to each record of the sub-collection, or the
    // operands of Or, And and Not.
    std::vector<std::shared_ptr<const Node>> operands;
    std::string field;  // upper case; the sub-collection's name for FilterCount
    std::string value;  // a date as YYYYMMDD
    Order order = Order::Equal;
    // The right-hand number of FilterCount and NumberOrdered; order says how the left side
    // compares with it.
    std::int64_t count = 0;
};

namespace {

using Node = FakeFormula::Node;
using NodePtr = std::shared_ptr<const Node>;

// How deep formulae may name other formulae; deeper (or a formula naming itself) is refused.
constexpr int max_named_depth = 8;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // toupper is undefined for a negative char other than EOF, hence the step through unsigned
        // char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// A cursor over one formula text. It keeps a view of the text and a reference to the definitions,
// so both must outlive it; the nodes it returns own their strings and do not depend on it.
class Reader {
  public:
    Reader(std::string_view text, const FakeFormulaDefinitions& definitions, int depth)
        : text_(text), definitions_(definitions), depth_(depth) {}

    // OR binds loosest, so it is read outermost: `a OR b AND c` becomes Or[And[a], And[b, c]]. A
    // single operand is wrapped as well, which evaluates to the same result.
    NodePtr formula() {
        auto first = either();
        if (!first) {
            return nullptr;
        }
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::Or;
        node->operands.push_back(std::move(first));
        while (keyword("OR")) {
            auto next = either();
            if (!next) {
                return nullptr;
            }
            node->operands.push_back(std::move(next));
        }
        return node;
    }

    // formula() stops at the first thing it cannot join on, such as a stray `)`, without failing.
    // Its outermost callers must therefore ask this too before they accept the tree.
    bool at_end() {
        skip_blanks();
        return position_ == text_.size();
    }

  private:
    NodePtr either() {
        auto first = unary();
        if (!first) {
            return nullptr;
        }
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::And;
        node->operands.push_back(std::move(first));
        while (keyword("AND")) {
            auto next = unary();
            if (!next) {
                return nullptr;
            }
            node->operands.push_back(std::move(next));
        }
        return node;
    }

    // NOT takes just the next unary, so `NOT a AND b` reads as And[Not[a], b]; brackets are needed
    // to negate the whole.
    NodePtr unary() {
        if (keyword("NOT")) {
            auto operand = unary();
            if (!operand) {
                return nullptr;
            }
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::Not;
            node->operands.push_back(std::move(operand));
            return node;
        }
        if (symbol("(")) {
            auto inner = formula();
            return inner && symbol(")") ? inner : nullptr;
        }
        return test();
    }

    NodePtr test() {
        auto node = std::make_shared<Node>();
        // Tried before the single `$`, which would also match the first sign of `$$`.
        if (symbol("$$")) {
            const std::string function = upper(word());
            if (function == "FILTERCOUNT" && symbol(":")) {
                return filter_count();
            }
            if (function != "ISEMPTY" || !symbol(":") || !symbol("$")) {
                return nullptr;
            }
            node->kind = Node::Kind::IsEmpty;
            node->field = upper(word());
            return node->field.empty() ? nullptr : node;
        }
        if (!symbol("$")) {
            return nullptr;
        }
        node->field = upper(word());
        if (node->field.empty()) {
            return nullptr;
        }
        if (auto order = order_symbol()) {
            node->order = *order;
            // whole_number does not pass over blanks itself, so the cursor must already stand on
            // the minus or the first digit.
            skip_blanks();
            if (auto day = date()) {
                // Dates are compared only with >= and <=.
                if (*order != Node::Order::AtLeast && *order != Node::Order::AtMost) {
                    return nullptr;
                }
                node->kind = Node::Kind::Ordered;
                node->value = std::move(*day);
                return node;
            }
            auto number = whole_number();
            if (!number) {
                return nullptr;
            }
            node->kind = Node::Kind::NumberOrdered;
            node->count = *number;
            return node;
        }
        if (symbol("=")) {
            node->kind = Node::Kind::Equals;
        } else if (keyword("STARTING") && keyword("WITH")) {
            node->kind = Node::Kind::StartsWith;
        } else if (keyword("ENDING") && keyword("WITH")) {
            node->kind = Node::Kind::EndsWith;
        } else if (keyword("CONTAINS")) {
            node->kind = Node::Kind::Contains;
        } else {
            return nullptr;
        }
        // The value stays text even when it is a bare number: `= 12` matches a field holding 12
        // but not one holding 12.0.
        auto value = literal();
        if (!value) {
            return nullptr;
        }
        node->value = std::move(*value);
        return node;
    }

    // `$$FilterCount:Collection:Name` after its first colon, and the comparison of the count.
    NodePtr filter_count() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::FilterCount;
        node->field = upper(word());
        if (node->field.empty() || !symbol(":")) {
            return nullptr;
        }
        const std::string name = word();
        // Calling an empty std::function throws, so missing definitions are refused first. The
        // depth test ends a formula that names itself: its text is fetched at depths 0 to 7, and
        // the Reader at depth 8 refuses.
        if (name.empty() || !definitions_ || depth_ >= max_named_depth) {
            return nullptr;
        }
        // Keeps the text alive while the nested Reader looks at it through a view.
        const auto definition = definitions_(name);
        if (!definition) {
            return nullptr;
        }
        Reader named(*definition, definitions_, depth_ + 1);
        auto applied = named.formula();
        // The named text must be a complete formula by itself, just like the outer one.
        if (!applied || !named.at_end()) {
            return nullptr;
        }
        node->operands.push_back(std::move(applied));
        if (auto order = order_symbol()) {
            node->order = *order;
        } else if (symbol("=")) {
            node->order = Node::Order::Equal;
        } else {
            return nullptr;
        }
        skip_blanks();
        const std::size_t start = position_;
        while (position_ < text_.size() &&
               std::isdigit(static_cast<unsigned char>(text_[position_])) != 0) {
            ++position_;
        }
        // Eighteen digits fit in 64 bits whatever they are, so stoll cannot throw for range. No
        // minus is read here, as a count cannot be negative.
        if (start == position_ || position_ - start > 18) {
            return nullptr;
        }
        node->count = std::stoll(std::string(text_.substr(start, position_ - start)));
        return node;
    }

    // The two-character signs come first; otherwise `>` would match the start of `>=` and leave
    // the `=` behind. A plain `=` is left to the callers, because after a field it compares text
    // rather than order.
    std::optional<Node::Order> order_symbol() {
        if (symbol(">=")) {
            return Node::Order::AtLeast;
        }
        if (symbol("<=")) {
            return Node::Order::AtMost;
        }
        if (symbol(">")) {
            return Node::Order::Greater;
        }
        if (symbol("<")) {
            return Node::Order::Less;
        }
        return std::nullopt;
    }

    // A bare whole number, optionally negative, of at most 18 digits.
    std::optional<std::int64_t> whole_number() {
        const std::size_t start = position_;
        if (position_ < text_.size() && text_[position_] == '-') {
            ++position_;
        }
        const std::size_t digits = position_;
        while (position_ < text_.size() &&
               std::isdigit(static_cast<unsigned char>(text_[position_])) != 0) {
            ++position_;
        }
        if (digits == position_ || position_ - digits > 18) {
            position_ = start;
            return std::nullopt;
        }
        return std::stoll(std::string(text_.substr(start, position_ - start)));
    }

    // `$$Date:"DD-MM-YYYY"` as YYYYMMDD.
    std::optional<std::string> date() {
        if (!symbol("$$") || upper(word()) != "DATE" || !symbol(":")) {
            return std::nullopt;
        }
        skip_blanks();
        const auto day = quoted();
        if (!day || day->size() != 10 || (*day)[2] != '-' || (*day)[5] != '-') {
            return std::nullopt;
        }
        // Year first makes the order of the texts the order of the days: "15-04-2024" becomes
        // 20240415, which sorts before 20240430. A year-first input such as "2024-04-15" has no
        // dash at index 2 and was refused above.
        return day->substr(6, 4) + day->substr(3, 2) + day->substr(0, 2);
    }

    // The text between two quotes, with no escapes. An empty pair gives an empty string, which is
    // not the same as nothing; on failure the cursor stays put.
    std::optional<std::string> quoted() {
        if (position_ >= text_.size() || text_[position_] != '"') {
            return std::nullopt;
        }
        const std::size_t close = text_.find('"', position_ + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string value(text_.substr(position_ + 1, close - position_ - 1));
        position_ = close + 1;
        return value;
    }

    std::optional<std::string> literal() {
        skip_blanks();
        if (text_.substr(position_).starts_with("$$")) {
            return date();
        }
        if (position_ < text_.size() && text_[position_] == '"') {
            return quoted();
        }
        const std::size_t start = position_;
        while (position_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[position_])) != 0 ||
                text_[position_] == '.' || text_[position_] == '-')) {
            ++position_;
        }
        if (start == position_) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, position_ - start));
    }

    // May come back empty, and does not pass over blanks, so `$ Name` yields no field name.
    // Callers that need a name check for that.
    std::string word() {
        const std::size_t start = position_;
        while (position_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[position_])) != 0 ||
                text_[position_] == '_')) {
            ++position_;
        }
        return std::string(text_.substr(start, position_ - start));
    }

    // Blanks ahead are consumed even when the symbol is absent, but the cursor never moves past
    // other characters without a match.
    bool symbol(std::string_view wanted) {
        skip_blanks();
        if (text_.substr(position_).starts_with(wanted)) {
            position_ += wanted.size();
            return true;
        }
        return false;
    }

    // A whole word, ASCII case aside.
    bool keyword(std::string_view wanted) {
        skip_blanks();
        const std::size_t saved = position_;
        // Comparing the whole word keeps ORDER from being taken for OR. The wanted word must be
        // given in upper case.
        if (upper(word()) == wanted) {
            return true;
        }
        // Going back lets the caller try another keyword at the same place.
        position_ = saved;
        return false;
    }

    void skip_blanks() {
        while (position_ < text_.size() &&
               std::isspace(static_cast<unsigned char>(text_[position_])) != 0) {
            ++position_;
        }
    }

    std::string_view text_;
    const FakeFormulaDefinitions& definitions_;
    int depth_ = 0;
    // Never exceeds text_.size(); substr would throw beyond that.
    std::size_t position_ = 0;
};

template <typename Value>
bool in_order(const Value& have, Node::Order order, const Value& want) {
    switch (order) {
        case Node::Order::Equal:
            return have == want;
        case Node::Order::Greater:
            return have > want;
        case Node::Order::AtLeast:
            return have >= want;
        case Node::Order::Less:
            return have < want;
        case Node::Order::AtMost:
            return have <= want;
    }
    return false;
}

// Kinds that do not need a present field are settled in the first switch; the rest share the field
// lookup below it. Or and And stop at the first operand that decides the result.
bool evaluate(const Node& node, const FakeFieldReader& field_of,
              const FakeSubRecordsReader& records_of) {
    switch (node.kind) {
        case Node::Kind::Or:
            for (const NodePtr& operand : node.operands) {
                if (evaluate(*operand, field_of, records_of)) {
                    return true;
                }
            }
            return false;
        case Node::Kind::And:
            for (const NodePtr& operand : node.operands) {
                if (!evaluate(*operand, field_of, records_of)) {
                    return false;
                }
            }
            return true;
        case Node::Kind::Not:
            // Negation also turns a missing field's failure around: `NOT $X = 1` passes for a
            // record without X.
            return !evaluate(*node.operands.front(), field_of, records_of);
        case Node::Kind::IsEmpty: {
            const auto value = field_of(node.field);
            return !value || trim_ascii(*value).empty();
        }
        case Node::Kind::FilterCount: {
            std::int64_t passed = 0;
            if (records_of) {
                for (const FakeFieldReader& record : records_of(node.field)) {
                    // Sub-records get no reader for collections of their own, so a FilterCount
                    // inside the named formula counts zero there.
                    passed += evaluate(*node.operands.front(), record, {}) ? 1 : 0;
                }
            }
            return in_order(passed, node.order, node.count);
        }
        default:
            break;
    }
    const auto value = field_of(node.field);
    if (!value) {
        return false;
    }
    if (node.kind == Node::Kind::Ordered) {
        // Both sides must have one type for in_order, and text order is enough for YYYYMMDD.
        return in_order(std::string(trim_ascii(*value)), node.order, node.value);
    }
    if (node.kind == Node::Kind::NumberOrdered) {
        const auto text = trim_ascii(*value);
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars stops at the first character that does not belong to the number, so reaching
        // the end is what refuses a field like 12a. Empty and overflowing fields come back as
        // errors and fail the test too.
        return error == std::errc() && end == text.data() + text.size() &&
               in_order(number, node.order, node.count);
    }
    const std::string have = lower(trim_ascii(*value));
    const std::string want = lower(node.value);
    switch (node.kind) {
        case Node::Kind::Equals:
            return have == want;
        case Node::Kind::StartsWith:
            return have.starts_with(want);
        case Node::Kind::EndsWith:
            return have.ends_with(want);
        default:
            // Just Contains is left here. An empty wanted text is found in any field that is
            // present.
            return have.find(want) != std::string::npos;
    }
}

}  // namespace

std::optional<FakeFormula> FakeFormula::parse(std::string_view text,
                                              const FakeFormulaDefinitions& definitions) {
    Reader reader(text, definitions, 0);
    NodePtr root = reader.formula();
    if (!root || !reader.at_end()) {
        return std::nullopt;
    }
    // The constructor is private and called here alone, after the null check, which is why matches
    // can dereference root_ without testing it.
    return FakeFormula(std::move(root));
}

bool FakeFormula::matches(const FakeFieldReader& field_of,
                          const FakeSubRecordsReader& records_of) const {
    return evaluate(*root_, field_of, records_of);
}

}  // namespace zorvane::fakes
