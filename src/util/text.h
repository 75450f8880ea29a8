// Text helpers shared by every module: Unicode white space, case folding, character
// boundaries and UTF-8 validity. Every comparison of names (companies, ledgers, groups)
// goes through these functions on both sides, so the rules stay the same everywhere.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::util {

// Long texts are scanned a word at a time: the eight bytes of `text` from `offset` on as one
// word (in memory order; `offset + 8` must not pass the end), and the high bit of each byte.
[[nodiscard]] inline std::uint64_t eight_bytes_at(std::string_view text, std::size_t offset) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + offset, sizeof word);
    return word;
}
inline constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Removes Unicode White_Space characters from both ends. The result views the input.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The same trimmed text as an owned copy.
[[nodiscard]] std::string trimmed_text(std::string_view text);

// The trimmed text, or nothing when it is absent or blank: an optional field where blank
// counts as not given.
// The texts in order with `separator` between each two.
[[nodiscard]] std::string joined(const std::vector<std::string>& texts, std::string_view separator);

[[nodiscard]] std::optional<std::string> trimmed_text_or_none(
    const std::optional<std::string>& text);

// Full Unicode lower-casing (one character may become several), locale-neutral.
[[nodiscard]] std::string to_lower_full(std::string_view text);

// Lower-cases ASCII letters only; every other byte stays as it is.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Case-insensitive equality of ASCII letters; other bytes compare exactly.
[[nodiscard]] bool ascii_iequals(std::string_view left, std::string_view right);

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The offset of the first byte of the first ill-formed sequence, or nothing when the bytes
// are well-formed UTF-8.
[[nodiscard]] std::optional<std::size_t> find_invalid_utf8(std::string_view bytes);

// Copies the bytes, replacing each ill-formed sequence with U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

// The first `count` characters (Unicode scalar values), or the whole text when shorter.
[[nodiscard]] std::string take_chars(std::string_view text, std::size_t count);

// Where the character that begins at `offset` ends; an ill-formed sequence counts as one
// character. `offset` must be less than the text's size.
[[nodiscard]] std::size_t next_char_offset(std::string_view text, std::size_t offset);

// Number of characters (Unicode scalar values) in the text.
[[nodiscard]] std::size_t count_chars(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not split a character.
[[nodiscard]] std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// A copy without the characters of general category Cc (U+0000-U+001F, U+007F-U+009F).
[[nodiscard]] std::string strip_control_chars(std::string_view text);

// Whether the character is a mark that turns the direction text is shown in (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) or that shows as nothing (U+200B,
// U+2060-U+2064, U+FEFF). In a name they hide what it is: "invoice-\u202Efdp.exe" shows as
// "invoice-exe.pdf". The joiners U+200C and U+200D are not among them: Indian scripts
// write with them.
[[nodiscard]] bool is_hidden_mark(char32_t character);

// A copy without the marks of is_hidden_mark: the form a name is stored, shown and offered
// for download in. Ill-formed bytes are kept as they are.
[[nodiscard]] std::string without_hidden_marks(std::string_view text);

// A copy of only the letters and digits in the Unicode sense (the Alphabetic property, or a
// numeric general category: é, ß, Devanagari letters and digits, ², ½), in order, case kept.
// Ill-formed bytes are dropped.
[[nodiscard]] std::string collect_alphanumeric_chars(std::string_view text);

// The letters and digits of the text (`collect_alphanumeric_chars`) in full Unicode lower
// case: two texts that differ only in punctuation, spacing or case have the same key.
[[nodiscard]] std::string alphanumeric_key(std::string_view text);

// A copy in which every character of general category Cc is written as \u followed by its
// four hexadecimal digits ("\u001b"), for showing outside text on a terminal, where such
// characters could move the cursor, change colours or set the window title.
[[nodiscard]] std::string escape_control_chars(std::string_view text);

// Whether the character is in the Unicode White_Space property.
[[nodiscard]] bool is_unicode_whitespace(char32_t character);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t character);

}  // namespace zorvane::util
