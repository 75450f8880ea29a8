/*
 * Both escapers share one pass over the bytes and differ in the function that chooses a reference;
 * an empty choice keeps the byte. Control characters take theirs from a table built at compile
 * time.
 */
#include "src/tally/xml_escape.h"

#include <array>
#include <cstddef>

namespace zorvane::tally {
namespace {

// Copies the text, putting `replacement(byte)` in place of every byte it gives a reference
// for. All replaced bytes are ASCII, so a byte-wise pass never splits a character.
template <typename Replacement>
std::string escape_bytes(std::string_view text, Replacement replacement) {
    std::string out;
    // This is enough when nothing is replaced; references make the string grow beyond it.
    out.reserve(text.size());
    for (const char byte : text) {
        const std::string_view reference = replacement(byte);
        if (reference.empty()) {
            out.push_back(byte);
        } else {
            out += reference;
        }
    }
    return out;
}

// "&#0;" to "&#31;", indexed by the control character.
constexpr auto control_references = [] {
    // Entries take four or five of the six characters and the rest stay zero, so a reader must
    // pass the length itself.
    std::array<std::array<char, 6>, 32> references{};
    for (std::size_t code = 0; code < references.size(); ++code) {
        auto& text = references[code];
        std::size_t length = 0;
        text[length++] = '&';
        text[length++] = '#';
        // Below 10 there is no leading digit: code 4 gives "&#4;", code 13 gives '1' then '3'.
        if (code >= 10) {
            text[length++] = static_cast<char>('0' + code / 10);
        }
        text[length++] = static_cast<char>('0' + code % 10);
        text[length] = ';';
    }
    return references;
}();

}  // namespace

std::string escape_xml_text(std::string_view text) {
    return escape_bytes(text, [](char byte) -> std::string_view {
        // Where `char` is signed, bytes of non-ASCII characters are negative; without this cast
        // they would pass the test below and index outside the table.
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 && byte != '\t') {
            const auto& reference = control_references[code];
            return std::string_view(reference.data(), code >= 10 ? 5 : 4);
        }
        switch (byte) {
            case '&':
                return "&amp;";
            case '<':
                return "&lt;";
            case '>':
                return "&gt;";
            default:
                return {};
        }
    });
}

std::string escape_xml_attr(std::string_view text) {
    return escape_bytes(text, [](char byte) -> std::string_view {
        // Unlike in element content, control characters pass through unchanged here.
        switch (byte) {
            case '&':
                return "&amp;";
            case '"':
                return "&quot;";
            case '<':
                return "&lt;";
            case '>':
                return "&gt;";
            default:
                return {};
        }
    });
}

void append_xml_element(std::string& out, std::string_view tag, std::string_view content) {
    // The tag is neither checked nor escaped, so it must already be a valid element name.
    out.append("<").append(tag).append(">").append(content).append("</").append(tag).append(">");
}

}  // namespace zorvane::tally
