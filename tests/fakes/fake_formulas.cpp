#include "tests/fakes/fake_formulas.h"

#include <cctype>
#include <vector>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {

struct FakeFormula::Node {
    enum class Kind { Or, And, Not, IsEmpty, Equals, StartsWith, EndsWith, Contains };
    Kind kind = Kind::Equals;
    std::vector<std::shared_ptr<const Node>> operands;
    std::string field;  // upper case
    std::string value;
};

namespace {

using Node = FakeFormula::Node;
using NodePtr = std::shared_ptr<const Node>;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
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

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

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
        if (symbol("$$")) {
            const std::string function = upper(word());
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
        auto value = literal();
        if (!value) {
            return nullptr;
        }
        node->value = std::move(*value);
        return node;
    }

    std::optional<std::string> literal() {
        skip_blanks();
        if (position_ < text_.size() && text_[position_] == '"') {
            const std::size_t close = text_.find('"', position_ + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            std::string value(text_.substr(position_ + 1, close - position_ - 1));
            position_ = close + 1;
            return value;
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

    std::string word() {
        const std::size_t start = position_;
        while (position_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[position_])) != 0 ||
                text_[position_] == '_')) {
            ++position_;
        }
        return std::string(text_.substr(start, position_ - start));
    }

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
        if (upper(word()) == wanted) {
            return true;
        }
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
    std::size_t position_ = 0;
};

bool evaluate(const Node& node, const FakeFieldReader& field_of) {
    switch (node.kind) {
        case Node::Kind::Or:
            for (const NodePtr& operand : node.operands) {
                if (evaluate(*operand, field_of)) {
                    return true;
                }
            }
            return false;
        case Node::Kind::And:
            for (const NodePtr& operand : node.operands) {
                if (!evaluate(*operand, field_of)) {
                    return false;
                }
            }
            return true;
        case Node::Kind::Not:
            return !evaluate(*node.operands.front(), field_of);
        case Node::Kind::IsEmpty: {
            const auto value = field_of(node.field);
            return !value || trim_ascii(*value).empty();
        }
        default:
            break;
    }
    const auto value = field_of(node.field);
    if (!value) {
        return false;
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
            return have.find(want) != std::string::npos;
    }
}

}  // namespace

std::optional<FakeFormula> FakeFormula::parse(std::string_view text) {
    Reader reader(text);
    NodePtr root = reader.formula();
    if (!root || !reader.at_end()) {
        return std::nullopt;
    }
    return FakeFormula(std::move(root));
}

bool FakeFormula::matches(const FakeFieldReader& field_of) const {
    return evaluate(*root_, field_of);
}

}  // namespace zorvane::fakes
