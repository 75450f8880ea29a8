#include "src/tally/xml_escape.h"

namespace zorvane::tally {
namespace {

// Copies the text, putting `replacement(byte)` in place of every byte it gives a reference
// for. All replaced bytes are ASCII, so a byte-wise pass never splits a character.
template <typename Replacement>
std::string escape_bytes(std::string_view text, Replacement replacement) {
    std::string out;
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

}  // namespace

std::string escape_xml_text(std::string_view text) {
    return escape_bytes(text, [](char byte) -> std::string_view {
        switch (byte) {
            case '&':
                return "&amp;";
            case '<':
                return "&lt;";
            case '>':
                return "&gt;";
            case '\r':
                return "&#13;";
            case '\n':
                return "&#10;";
            default:
                return {};
        }
    });
}

std::string escape_xml_attr(std::string_view text) {
    return escape_bytes(text, [](char byte) -> std::string_view {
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

}  // namespace zorvane::tally
