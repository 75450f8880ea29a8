/*
 * Turns raw XML text and attribute values into strings the readers can store, or into nothing when
 * they carry no information. Decoding comes first and trimming second; usable_value adds the
 * not-set test on top of usable_text, and name_attribute sends its value through the same path.
 * The two stack helpers answer questions about the elements open around an event.
 */
#include "tally_client/client/answer_reading.h"

#include <algorithm>

#include "src/util/text.h"
#include "tally_client/client/xml_references.h"

namespace zorvane::tally_client {

bool is_not_set_mark(std::string_view decoded) {
    return util::trim_unicode_whitespace(decoded).starts_with(not_set_mark);
}

std::optional<std::string> usable_text(std::string_view raw) {
    auto decoded = decode_xml_text(raw);
    if (!decoded) {
        return std::nullopt;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*decoded);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Nothing was trimmed, so the decoded string is handed on without building a second one.
    if (trimmed.size() == decoded->size()) {
        return decoded;
    }
    return std::string(trimmed);
}

std::optional<std::string> usable_value(std::string_view raw) {
    auto text = usable_text(raw);
    // For "&#4; Primary" the decoded text starts with U+0004, so the parent comes out as nothing.
    if (text && is_not_set_mark(*text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> usable_untrimmed_text(std::string_view raw) {
    auto decoded = decode_xml_text(raw);
    if (!decoded || util::trim_unicode_whitespace(*decoded).empty()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<std::string> name_attribute(const XmlEvent& tag) {
    XmlAttributeScanner scanner(tag.attributes);
    while (const auto attribute = scanner.next()) {
        if (attribute->name == "NAME") {
            return usable_text(attribute->value);
        }
    }
    return std::nullopt;
}

bool is_inside(std::span<const std::string_view> open_elements, std::string_view name) {
    return std::find(open_elements.begin(), open_elements.end(), name) != open_elements.end();
}

std::string_view innermost(std::span<const std::string_view> open_elements) {
    return open_elements.empty() ? std::string_view{} : open_elements.back();
}

}  // namespace zorvane::tally_client
