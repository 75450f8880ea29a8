/*
 * Reduces a file name or path to a lower-case key by successive cuts: the folders go first, then
 * the extension, then a hyphen followed only by digits, and what is left is mapped one character
 * at a time. The cuts only narrow views into the caller's text; normalize_identifier then builds
 * the returned string.
 */
#include "src/statements/statement_file_key.h"

#include <optional>

#include "src/util/text.h"

namespace zorvane::statements {
namespace {

bool is_ascii_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// The last component of a path, "." components and trailing separators passed over; none
// when the path has no named last component (empty, "/", or ending in "..").
std::optional<std::string_view> last_component(std::string_view path) {
    // Walks from the end to the front: "a/b/./" drops the empty piece, then ".", and answers "b".
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!component.empty() && component != ".") {
            if (component == "..") {
                return std::nullopt;
            }
            return component;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

std::string_view without_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A leading dot does not start an extension, so ".csv" stays whole and keys to "_csv".
    if (dot == std::string_view::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

}  // namespace

std::string normalize_identifier(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Stepping by character, not byte, gives a multi-byte letter a single "_": "Café" becomes
    // "caf_".
    for (std::size_t offset = 0; offset < text.size();
         offset = util::next_char_offset(text, offset)) {
        const char byte = text[offset];
        if (byte >= 'A' && byte <= 'Z') {
            out.push_back(static_cast<char>(byte - 'A' + 'a'));
        } else if ((byte >= 'a' && byte <= 'z') || is_ascii_digit(byte)) {
            out.push_back(byte);
        } else {
            out.push_back('_');
        }
    }
    return out;
}

std::string statement_file_key(std::string_view name) {
    std::string_view stem = name;
    if (const auto component = last_component(name); component && util::is_valid_utf8(*component)) {
        stem = without_extension(*component);
    }
    const auto hyphen = stem.rfind('-');
    // A hyphen at the very end is kept, since its empty tail would otherwise pass as digits. Only
    // the last hyphen counts: "a-12-34" is cut to "a-12" and keys to "a_12".
    if (hyphen != std::string_view::npos && hyphen + 1 < stem.size()) {
        const auto tail = stem.substr(hyphen + 1);
        bool digits_only = true;
        for (const char byte : tail) {
            digits_only = digits_only && is_ascii_digit(byte);
        }
        if (digits_only) {
            stem = stem.substr(0, hyphen);
        }
    }
    return normalize_identifier(stem);
}

}  // namespace zorvane::statements
