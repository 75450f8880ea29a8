/*
 * Turns the XML packets of a PDF form into plain "name: value" lines. A caller hands the packets
 * one by one to classify_xfa_packet, which decodes them and files them in an XfaPackets the caller
 * owns, and then calls compose_xfa_form_text on the filled lists. That takes the longest text of
 * each list, or searches the raw bytes when there is no datasets packet, and walks it with
 * xfa_xml_field_lines, where design elements and unwanted values fall out. The joined lines are
 * cut to the limit before the form headings are chosen from what is left.
 */
#include "src/processing/xfa_form_text.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "src/util/text.h"
#include "tally_client/client/xml_pull_reader.h"
#include "tally_client/client/xml_references.h"

namespace zorvane::processing {
namespace {

// Longer texts are not field values (embedded images, scripts, whole documents).
constexpr std::size_t max_value_bytes = 25'000;
// A long text without a space that is nearly all letters and digits is an encoded blob.
constexpr std::size_t blob_min_bytes = 80;
constexpr std::size_t blob_alphanumeric_percent = 91;

struct RecognisedForm {
    // Markers are sought in lower-cased text, so they must be lower case. Those with ": " match
    // whole lines as xfa_xml_field_lines writes them: a FORM_ID element holding ZI31 gives
    // "form_id: zi31". Changing that line format would stop them matching.
    std::array<std::string_view, 7> markers;
    std::string_view line;
};

constexpr std::array<RecognisedForm, 2> recognised_forms{{
    {{"inc-34", "e-articles of association", "articles of association", "form_id: zi31",
      "number: zi31", "", ""},
     "Document type: Articles of Association (MCA e-AoA, FORM INC-34 / INC-31)."},
    {{"inc-33", "inc-30", "e-memorandum of association", "form_id: zi33", "form_id: zi30",
      "number: zi33", "number: zi30"},
     "Document type: Memorandum of Association (MCA e-MoA / SPICe, FORM INC-33)."},
}};

// Appends UTF-16 bytes, without their mark, as UTF-8. An odd last byte is ignored.
void append_utf16(std::string& out, std::string_view bytes, bool little_endian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
        const auto first = static_cast<unsigned char>(bytes[index]);
        const auto second = static_cast<unsigned char>(bytes[index + 1]);
        units.push_back(static_cast<char16_t>(little_endian ? first | second << 8
                                                            : first << 8 | second));
    }
    for (std::size_t index = 0; index < units.size(); ++index) {
        const char16_t unit = units[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < units.size() &&
            units[index + 1] >= 0xDC00 && units[index + 1] <= 0xDFFF) {
            // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step of the index then passes over the second half.
            util::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                       (units[index + 1] - 0xDC00));
            ++index;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character; the unit after it
            // is still read on its own.
            util::append_utf8(out, 0xFFFD);
        } else {
            util::append_utf8(out, unit);
        }
    }
}

[[nodiscard]] bool is_encoded_blob(std::string_view text) {
    if (text.size() < blob_min_bytes || text.find(' ') != std::string_view::npos) {
        return false;
    }
    const auto alphanumeric = static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }));
    // Integer division rounds down: of 80 bytes, 73 alphanumeric ones give 91 and count as a blob,
    // 72 give 90 and do not. The size check above also rules out dividing by zero.
    return 100 * alphanumeric / text.size() >= blob_alphanumeric_percent;
}

[[nodiscard]] bool is_dropped_value(std::string_view text) {
    if (text.empty() || text.size() > max_value_bytes || is_encoded_blob(text)) {
        return true;
    }
    if (util::ascii_iequals(text, "text field")) {
        return true;
    }
    // One or two digits alone are dropped, so "7" and "42" go while "100" stays.
    if (text.size() < 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return true;
    }
    // Script fragments: either string, anywhere in the value and in this exact case, drops the
    // whole value.
    return text.find("rawValue") != std::string_view::npos ||
           text.find("this.") != std::string_view::npos;
}

// A value as one line: each line break, with the blanks around it, becomes one space, so a
// value written over several lines (an address) cannot start a line without its field name.
[[nodiscard]] std::string on_one_line(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n' && text[at] != '\r') {
            line += text[at];
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        // Swallows the rest of the break, blank lines included, so "Flat 2 \r\n\n  Pune" becomes
        // "Flat 2 Pune" with a single space.
        while (at + 1 < text.size() &&
               (text[at + 1] == ' ' || text[at + 1] == '\t' || text[at + 1] == '\n' || text[at + 1] == '\r')) {
            ++at;
        }
        line += ' ';
    }
    return line;
}

// Cuts a namespace prefix at the first colon: "xfa:data" gives "data". A name ending in its only
// colon gives an empty one, which the field lookup in xfa_xml_field_lines passes over.
[[nodiscard]] std::string_view local_name(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The longest text of the list; the last of equally long ones.
[[nodiscard]] const std::string* longest(const std::vector<std::string>& texts) {
    // Null for an empty list; otherwise a pointer into the caller's list, valid only while that
    // list is unchanged.
    const std::string* found = nullptr;
    for (const std::string& text : texts) {
        if (found == nullptr || text.size() >= found->size()) {
            found = &text;
        }
    }
    return found;
}

}  // namespace

void classify_xfa_packet(const std::optional<std::string>& name, std::string_view bytes,
                         XfaPackets& packets) {
    std::string text;
    const bool utf16_le = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    const bool utf16_be = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
    if (utf16_le || utf16_be) {
        append_utf16(text, bytes.substr(2), utf16_le);
    } else {
        // Only this branch demands a "<"; a packet without one is dropped whatever its name.
        // Marked UTF-16 text goes on unchecked.
        text = util::replace_invalid_utf8(bytes);
        if (text.find('<') == std::string::npos) {
            return;
        }
    }
    // A name settles the matter: a packet whose name fits neither list is dropped without a look
    // at its content.
    if (name) {
        if (name->find("dataset") != std::string::npos || *name == "xfa" || *name == "data") {
            packets.datasets.push_back(std::move(text));
        } else if (name->find("template") != std::string::npos) {
            packets.templates.push_back(std::move(text));
        }
        return;
    }
    // The template test comes first, so an unnamed template that also mentions "legalname" is not
    // taken for datasets.
    const std::string lower = util::ascii_lower(text);
    if (lower.find("xfa-template") != std::string::npos) {
        packets.templates.push_back(std::move(text));
        return;
    }
    for (const std::string_view marker : {"xfa:datasets", "<xfa:data", "xfa-data", "<gstin", "legalname"}) {
        if (lower.find(marker) != std::string::npos) {
            packets.datasets.push_back(std::move(text));
            return;
        }
    }
}

bool looks_like_xfa_template(std::string_view text) {
    return util::ascii_lower(text).find("xfa-template") != std::string::npos;
}

std::optional<std::string> find_raw_xfa_datasets(std::string_view bytes) {
    const std::string text = util::replace_invalid_utf8(bytes);
    struct Opening {
        std::string_view marker;
        std::string_view name;
    };
    // The order is by marker, not by position in the file. "<xfa:data" also matches the start of
    // "<xfa:datasets", so it must come last; tried first, it would end the result at the inner
    // "</xfa:data>".
    for (const Opening opening : {Opening{"<xfa:datasets", "xfa:datasets"},
                                  Opening{"<datasets", "datasets"}, Opening{"<xfa:data", "xfa:data"}}) {
        const auto start = text.find(opening.marker);
        if (start == std::string::npos) {
            continue;
        }
        // The closing ">" is left off and sought separately, so "</datasets >" closes the element
        // too.
        const std::string closing = "</" + std::string(opening.name);
        const auto close = text.find(closing, start);
        const auto end = close == std::string::npos ? std::string::npos : text.find('>', close);
        if (end == std::string::npos) {
            return text.substr(start);
        }
        return text.substr(start, end + 1 - start);
    }
    return std::nullopt;
}

bool is_skipped_xfa_element(std::string_view name) {
    static constexpr std::array<std::string_view, 24> skipped{
        "font",     "para",      "keep",      "bind",      "event",     "proto",
        "occur",    "items",     "image",     "config",    "locale",    "script",
        "extras",   "border",    "margin",    "assist",    "template",  "validate",
        "localeset", "binditems", "traversal", "calculate", "variables", "imageedit"};
    // The longest listed name has 9 letters, so longer ones need no lower-casing. Adding a longer
    // name to the list means raising this bound.
    if (name.size() > 9) {
        return false;
    }
    const std::string lower = util::ascii_lower(name);
    return std::find(skipped.begin(), skipped.end(), lower) != skipped.end();
}

std::string xfa_xml_field_lines(std::string_view xml, std::size_t enough_bytes) {
    tally_client::XmlPullReader reader(xml);
    std::vector<std::string_view> names;
    // Number of open elements from the outermost skipped one down; 0 means texts are being kept.
    // Names inside a skipped element never reach the names stack, so end tags must lower this
    // count before they may pop a name.
    std::size_t skip_depth = 0;
    std::string out;
    std::unordered_set<std::string> written;
    for (;;) {
        const tally_client::XmlEvent event = reader.next();
        switch (event.kind) {
            case tally_client::XmlEventKind::StartTag: {
                const std::string_view name = local_name(event.name);
                if (skip_depth > 0) {
                    ++skip_depth;
                } else if (is_skipped_xfa_element(name)) {
                    skip_depth = 1;
                } else {
                    names.push_back(name);
                }
                break;
            }
            case tally_client::XmlEventKind::EndTag:
                if (skip_depth > 0) {
                    --skip_depth;
                } else if (!names.empty()) {
                    names.pop_back();
                }
                break;
            // An empty tag has no end tag to follow, so pushing its name would leave the stack one
            // too deep.
            case tally_client::XmlEventKind::EmptyTag:
                break;
            case tally_client::XmlEventKind::Text: {
                if (skip_depth > 0) {
                    break;
                }
                const auto decoded = tally_client::decode_xml_text(event.text);
                const std::string_view text =
                    decoded ? util::trim_unicode_whitespace(*decoded) : std::string_view();
                // Text that cannot be decoded arrives here as an empty view and is dropped like a
                // blank one.
                if (is_dropped_value(text)) {
                    break;
                }
                std::string_view field = "value";
                // The innermost open element with a non-empty name labels the value: Acme inside
                // Name inside Company gives "Name: Acme". Without such an element the label is
                // "value".
                for (auto name = names.rbegin(); name != names.rend(); ++name) {
                    if (!name->empty()) {
                        field = *name;
                        break;
                    }
                }
                std::string line(field);
                line.append(": ").append(on_one_line(text));
                // Duplicates are judged by the whole line, so the same value under another field
                // name is kept.
                if (written.insert(line).second) {
                    if (!out.empty()) {
                        out += '\n';
                    }
                    out += line;
                    // Checked after a whole line is added, so the result can exceed the bound but
                    // never ends inside a line. The default bound is the largest size_t, which no
                    // string exceeds.
                    if (out.size() > enough_bytes) {
                        return out;
                    }
                }
                break;
            }
            case tally_client::XmlEventKind::EndOfDocument:
            case tally_client::XmlEventKind::Fault:
                return out;
        }
    }
}

std::optional<std::string> compose_xfa_form_text(const XfaPackets& packets, std::string_view bytes,
                                                 std::size_t limit) {
    // Declared out here because the datasets pointer may point into it until the walk below is
    // done.
    std::optional<std::string> raw_datasets;
    const std::string* datasets = longest(packets.datasets);
    if (datasets == nullptr) {
        raw_datasets = find_raw_xfa_datasets(bytes);
        datasets = raw_datasets ? &*raw_datasets : nullptr;
    }
    std::string text;
    // Datasets go first, so when the text is too long, the template lines are the first to be cut.
    for (const std::string* xml : {datasets, longest(packets.templates)}) {
        if (xml == nullptr) {
            continue;
        }
        // A character takes at most four bytes: past 4 × limit bytes the cut is decided.
        std::string lines = xfa_xml_field_lines(*xml, 4 * limit + 4);
        if (util::trim_unicode_whitespace(lines).empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        text += lines;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The cut comes before the form search, so a marker beyond the limit is not seen. The heading
    // is added afterwards and is not counted: the result can be longer than the limit by the
    // heading and two line feeds.
    if (util::count_chars(text) > limit) {
        text = util::take_chars(text, limit);
    }
    const std::string lower = util::ascii_lower(text);
    std::string heading;
    for (const RecognisedForm& form : recognised_forms) {
        // Empty entries pad the shorter marker list and must be passed over: a search for an empty
        // string succeeds in every text. Both forms may match, and then both lines are written.
        const bool matches = std::any_of(form.markers.begin(), form.markers.end(), [&](std::string_view marker) {
            return !marker.empty() && lower.find(marker) != std::string::npos;
        });
        if (matches) {
            if (!heading.empty()) {
                heading += '\n';
            }
            heading += form.line;
        }
    }
    if (heading.empty()) {
        return text;
    }
    return heading + "\n\n" + text;
}

}  // namespace zorvane::processing
