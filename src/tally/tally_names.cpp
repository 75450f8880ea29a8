/*
 * Decodes the character references in TallyPrime's texts, brings names to a comparable form and
 * answers questions about groups. Both decoders copy plain text through, hand the body of a
 * numeric reference to `reference_value` and write the value as UTF-8. `normalize_tally_name`
 * builds on the numeric decoder, and `element_named` reaches it through the header's lookup
 * template. The group functions compare ASCII letters without case instead of using that form.
 */
#include "src/tally/tally_names.h"

#include <cstdint>

#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::tally {
namespace {

int digit_value(char byte, bool hexadecimal) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (hexadecimal && byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (hexadecimal && byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// The scalar value a reference body ("65", "+65", "x41", "X+41") stands for, or none. The
// digit loop stops at the first byte that is not a digit, so a body is read only up to
// the next "&" at most: that keeps the decoder linear however the references overlap.
std::optional<char32_t> reference_value(std::string_view body) {
    const bool hexadecimal = !body.empty() && (body.front() == 'x' || body.front() == 'X');
    if (hexadecimal) {
        body.remove_prefix(1);
    }
    // One "+" is skipped; a second one fails in the loop as a non-digit. "x+41" reads as 4 * 16 +
    // 1 = 65, the letter "A".
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    const std::uint64_t base = hexadecimal ? 16 : 10;
    // Cannot overflow: digits are added only while the value is at most 0x10FFFF, so it never
    // exceeds 0x10FFFF * 16 + 15.
    std::uint64_t value = 0;
    for (const char byte : body) {
        const int digit = digit_value(byte, hexadecimal);
        if (digit < 0) {
            return std::nullopt;
        }
        // Saturates past every scalar value; any count of leading zeros still reads.
        value = value > 0x10FFFF ? value : value * base + static_cast<std::uint64_t>(digit);
    }
    // Surrogates are no scalar values and have no valid UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

}  // namespace

std::string decode_numeric_char_refs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    // The next ";" at or after the current body; found once and reused while the scan has
    // not passed it, so "&#1&#1&#1...;" costs one search, not one per opener.
    std::size_t semicolon = 0;
    bool semicolon_known = false;
    while (position < text.size()) {
        const std::size_t opener = text.find("&#", position);
        if (opener == std::string_view::npos) {
            out.append(text.substr(position));
            return out;
        }
        out.append(text.substr(position, opener - position));
        const std::size_t body_start = opener + 2;
        // Searches again only when the scan has moved past the known ";"; until then that one is
        // still the nearest.
        if (!semicolon_known || semicolon < body_start) {
            semicolon = text.find(';', body_start);
            semicolon_known = true;
        }
        if (semicolon == std::string_view::npos) {
            // No ";" anywhere after this point: no later reference can be complete either.
            out.append(text.substr(opener));
            return out;
        }
        if (const auto value = reference_value(text.substr(body_start, semicolon - body_start))) {
            util::append_utf8(out, *value);
            position = semicolon + 1;
        } else {
            // Only the opener is given up, so a reference inside the failed body still decodes:
            // "&#1&#65;" fails on "1&#65", then gives "&#1A".
            out += "&#";
            position = body_start;
        }
    }
    return out;
}

std::string decode_xml_references(std::string_view text) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    std::size_t semicolon = 0;
    bool semicolon_known = false;
    while (position < text.size()) {
        const std::size_t ampersand = text.find('&', position);
        if (ampersand == std::string_view::npos) {
            out.append(text.substr(position));
            break;
        }
        out.append(text.substr(position, ampersand - position));
        const std::string_view rest = text.substr(ampersand);
        // Steps past the "&" before any decoding is tried, so a failed attempt writes that one
        // byte and the scan still advances. Decoded output is not read again: "&amp;#65;" gives
        // "&#65;", because the scan resumes at "#65;".
        position = ampersand + 1;
        bool decoded = false;
        for (const auto& [entity, character] : named) {
            if (rest.starts_with(entity)) {
                out.push_back(character);
                position = ampersand + entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && rest.starts_with("&#")) {
            const std::size_t body_start = ampersand + 2;
            // A search that found nothing is remembered too, so many "&#" without a later ";" cost
            // one search.
            if (!semicolon_known || (semicolon != std::string_view::npos && semicolon < body_start)) {
                semicolon = text.find(';', body_start);
                semicolon_known = true;
            }
            if (semicolon != std::string_view::npos) {
                if (const auto value =
                        reference_value(text.substr(body_start, semicolon - body_start))) {
                    util::append_utf8(out, *value);
                    position = semicolon + 1;
                    decoded = true;
                }
            }
        }
        if (!decoded) {
            out.push_back('&');
        }
    }
    return out;
}

// Control characters go first: in U+0004 followed by " Any" the space is at the edge only once the
// mark is gone. References are not decoded here, so a written "&#4;" stays.
std::string clean_tally_text(std::string_view text) {
    const std::string visible = util::strip_control_chars(text);
    return std::string(util::trim_unicode_whitespace(visible));
}

// Decoding and trimming serve the test only; a value that is set comes back as it was given. The
// control character must not be stripped before the test, since it is the mark itself.
std::optional<std::string> set_value_or_none(std::optional<std::string> text) {
    if (text && util::trim_unicode_whitespace(decode_numeric_char_refs(*text)).starts_with('\x04')) {
        return std::nullopt;
    }
    return text;
}

// The order matters: "&#4; Any" must be decoded before its U+0004 can be stripped, and stripped
// before the space can be trimmed, to end as "any".
std::string normalize_tally_name(std::string_view name) {
    const std::string decoded = decode_numeric_char_refs(name);
    const std::string visible = util::strip_control_chars(decoded);
    return util::to_lower_full(util::trim_unicode_whitespace(visible));
}

// Pairs each element with its decoded name, the shape `find_by_normalized_name` asks for. Elements
// without a NAME attribute are left out.
std::string_view element_named(const std::vector<std::string_view>& elements,
                               std::string_view name) {
    struct Named {
        std::string name;
        std::string_view element;
    };
    std::vector<Named> named;
    for (const std::string_view element : elements) {
        if (auto attribute = xml_attribute_text(element, "NAME")) {
            named.push_back(Named{std::move(*attribute), element});
        }
    }
    const Named* found = find_by_normalized_name(named, name);
    // The view points into the caller's text, not into the local `named`, so it outlives this
    // function.
    return found != nullptr ? found->element : std::string_view{};
}

// Climbs one parent per step. With "north" mapped to "Sundry Debtors", the group "North" and the
// target "sundry debtors" differ at step 0 and match at step 1. A cycle that never meets the
// target ends in false when the steps run out.
bool is_within_group(const GroupParentMap& parents, std::string_view group,
                     std::string_view target) {
    std::string current(group);
    for (int step = 0; step < group_ancestry_steps; ++step) {
        if (util::ascii_iequals(current, target)) {
            return true;
        }
        if (parents.empty()) {
            return false;
        }
        // Keys are lower case but parents are stored as written, so each name is lowered again
        // before its lookup.
        const auto parent = parents.find(util::to_lower_full(current));
        if (parent == parents.end()) {
            return false;
        }
        current = parent->second;
    }
    return false;
}

bool is_party_group_name(std::optional<std::string_view> name) {
    if (!name) {
        return false;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*name);
    if (trimmed.empty()) {
        return false;
    }
    // A substring test, so the plural "Sundry Debtors" and longer names such as "Sundry Debtors
    // North" count as well.
    const std::string lowered = util::ascii_lower(trimmed);
    return lowered.contains("sundry debtor") || lowered.contains("sundry creditor");
}

}  // namespace zorvane::tally
