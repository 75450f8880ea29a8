// A JSON reader over a whole text that knows where it stands, so every fault can say
// where reading stopped (" at line {} column {}", see record_text.h). Values are built as
// nlohmann values; containers can also be walked step by step (member keys, array
// elements), which lets a typed reader read records straight from the text, refuse a key
// given twice at any depth and report the place of each fault.
//
// Recursion is bounded: a container opened at depth max_json_depth or deeper is refused
// with "recursion limit exceeded". One reader per text and thread; the text must outlive it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::records {

struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 0;
};

// "{message} at line {line} column {column}"
[[nodiscard]] std::string at_position(std::string_view message, TextPosition position);

class JsonTextReader {
  public:
    explicit JsonTextReader(std::string_view text) : text_(text) {}

    // The position after the first `consumed` bytes (line from 1; column the 1-based byte
    // of the last character read on that line, 0 right after a line break).
    [[nodiscard]] TextPosition position_after(std::size_t consumed) const;
    // Where the last byte read ends.
    [[nodiscard]] TextPosition here() const { return position_after(at_); }
    // Where the byte about to be read ends (faults found on looking at it).
    [[nodiscard]] TextPosition at_next() const {
        return position_after(at_ < text_.size() ? at_ + 1 : at_);
    }
    [[nodiscard]] std::size_t offset() const { return at_; }

    [[nodiscard]] std::string fail_here(std::string_view message) const {
        return at_position(message, here());
    }
    [[nodiscard]] std::string fail_at_next(std::string_view message) const {
        return at_position(message, at_next());
    }

    void skip_white_space();
    [[nodiscard]] bool at_end() const { return at_ >= text_.size(); }
    [[nodiscard]] char peek() const { return text_[at_]; }
    void take() { ++at_; }

    // One value of any kind at `depth` (0 for the outermost). Objects nested in it keep
    // the last of a repeated key.
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_value(std::size_t depth);
    // At a quotation mark: the string's text; the reader stands after its closing mark.
    [[nodiscard]] std::expected<std::string, std::string> read_string();

    // At "{" or "[" of a container at `depth`: takes it, or refuses the nesting.
    [[nodiscard]] std::expected<void, std::string> open_container(std::size_t depth);

    struct MemberKey {
        std::string key;
        // Offset just after the key's closing quotation mark.
        std::size_t key_end = 0;
    };
    // Right after "{" (`first`) or after a member's value: the next member's key, the
    // reader standing after its ":", or nothing when the object closed (brace taken).
    [[nodiscard]] std::expected<std::optional<MemberKey>, std::string> next_member_key(bool first);
    // Right after "[" (`first`) or after an element: true when another element follows,
    // false when the array closed (bracket taken).
    [[nodiscard]] std::expected<bool, std::string> next_element(bool first);

    // Only white space may follow the value: "trailing characters" otherwise.
    [[nodiscard]] std::expected<void, std::string> finish();

  private:
    enum class ListStep { next, closed };

    [[nodiscard]] std::expected<ListStep, std::string> after_element(
        char closing, std::string_view end_of_text_message, std::string_view separator_message);
    [[nodiscard]] std::expected<std::uint32_t, std::string> read_hex4();
    [[nodiscard]] std::expected<char32_t, std::string> read_unicode_escape();
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_word(std::string_view word,
                                                                      nlohmann::json value);
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_number();
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_array(std::size_t depth);
    [[nodiscard]] std::expected<nlohmann::json, std::string> read_object(std::size_t depth);

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace zorvane::records
