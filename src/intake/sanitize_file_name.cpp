/*
 * Turns arbitrary text into a single file name. The input is trimmed, repaired and rebuilt
 * character by character, then checked for trailing dots, emptiness, reserved names and length.
 * Later checks rely on what earlier ones left, so their order matters. Lengths are counted in
 * bytes, and fit_file_name does the cutting.
 */
#include "src/intake/sanitize_file_name.h"

#include <array>

#include "src/util/text.h"

namespace zorvane::intake {
namespace {

bool is_replaced_ascii(unsigned char byte) {
    switch (byte) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case 0x7F:
            return true;
        default:
            return byte < 0x20;
    }
}

// Whether the text before the first dot names a device some systems reserve in every
// folder ("CON", "com1", "Nul.txt").
bool is_reserved_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    // With no dot, find gives npos and the whole name is compared; "com1.tar.gz" gives "com1".
    const auto base = util::ascii_lower(name.substr(0, name.find('.')));
    for (const auto reserved : plain) {
        if (base == reserved) {
            return true;
        }
    }
    // The size test comes first so that base[3] exists; "com0" and "com10" are not reserved.
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

void drop_trailing_dots_and_spaces(std::string& name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.pop_back();
    }
}

}  // namespace

std::string fit_file_name(std::string_view stem, std::string_view ending) {
    if (stem.size() + ending.size() <= max_file_name_bytes) {
        return std::string(stem) + std::string(ending);
    }
    // Must come before the subtraction below, which is unsigned and would wrap for an ending
    // longer than the limit.
    if (ending.size() >= max_file_name_bytes) {
        return std::string(util::cut_at_char_boundary(std::string(stem) + std::string(ending),
                                                      max_file_name_bytes));
    }
    return std::string(util::cut_at_char_boundary(stem, max_file_name_bytes - ending.size())) +
           std::string(ending);
}

std::string sanitize_file_name(std::string_view name) {
    // The marks that turn or hide text are dropped (util::is_hidden_mark).
    const auto text =
        util::without_hidden_marks(util::replace_invalid_utf8(util::trim_unicode_whitespace(name)));
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const auto next = util::next_char_offset(text, offset);
        const auto character = std::string_view(text).substr(offset, next - offset);
        const auto first = static_cast<unsigned char>(character[0]);
        // C1 controls (U+0080-U+009F) are C2 80 to C2 9F in UTF-8.
        const bool c1_control = character.size() == 2 && first == 0xC2 &&
                                static_cast<unsigned char>(character[1]) <= 0x9F;
        if ((character.size() == 1 && is_replaced_ascii(first)) || c1_control) {
            cleaned += '_';
        } else {
            cleaned += character;
        }
        offset = next;
    }
    // Runs before the next two checks: ".." becomes empty and so "document", and "con ." becomes
    // "con", which the device check would not match with its space.
    drop_trailing_dots_and_spaces(cleaned);
    if (cleaned.empty()) {
        return "document";
    }
    // This can grow a 255-byte name to 256, so the length is measured afterwards.
    if (is_reserved_device_name(cleaned)) {
        cleaned.insert(cleaned.begin(), '_');
    }
    if (cleaned.size() > max_file_name_bytes) {
        // The extension is kept when it is short enough to matter ("….pdf").
        const auto dot = cleaned.rfind('.');
        // A dot in first place starts no extension. The length counts the dot, so ".pdf" is 4
        // bytes and leaves 251 for the stem.
        const bool extension = dot != std::string::npos && dot > 0 &&
                               cleaned.size() - dot <= max_kept_extension_bytes;
        const std::string_view whole(cleaned);
        cleaned = extension ? fit_file_name(whole.substr(0, dot), whole.substr(dot))
                            : fit_file_name(whole, "");
        // The cut can expose a dot or space that stood inside the longer name.
        drop_trailing_dots_and_spaces(cleaned);
    }
    return cleaned;
}

}  // namespace zorvane::intake
