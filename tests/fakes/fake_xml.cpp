/*
 * Turns XML text into a tree of elements and turns texts back into XML markup, without validating
 * either. Reading is one forward pass: the text in front of a tag has its references replaced and
 * joins the innermost open element, and a start tag adds a child whose attributes come from the
 * rest of that tag. Lookups then walk the finished tree by exact, case-sensitive names. Writing
 * appends to the caller's string and escapes texts, but not names or attributes. Element pointers
 * handed out by lookups point into the tree, so it must outlive them unchanged.
 */
#include "tests/fakes/fake_xml.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace zorvane::fakes {
namespace {

// Writes the code as UTF-8: the lead byte's high bits give the length and each later byte carries
// six bits. 0x20B9 takes the three-byte branch and becomes E2 82 B9. The caller keeps the code at
// or below 0x10FFFF; from 0x200000 on, the last branch would spoil the length bits of the lead
// byte.
void append_code_point(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Replaces the references it knows; anything else stays as written.
std::string decode_references(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            break;
        }
        out.append(raw.substr(at, amp - at));
        const std::size_t semicolon = raw.find(';', amp);
        // Without a later semicolon nothing in the rest can be a reference, so it is copied as
        // written in one go.
        if (semicolon == std::string_view::npos) {
            out.append(raw.substr(amp));
            break;
        }
        const std::string_view entity = raw.substr(amp + 1, semicolon - amp - 1);
        bool known = true;
        if (entity == "amp") {
            out.push_back('&');
        } else if (entity == "lt") {
            out.push_back('<');
        } else if (entity == "gt") {
            out.push_back('>');
        } else if (entity == "quot") {
            out.push_back('"');
        } else if (entity == "apos") {
            out.push_back('\'');
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first character that is not a digit without reporting an
            // error, so the end check is what refuses `&#12z;` instead of reading 12. An empty
            // number (`&#x;`) and one that does not fit 32 bits do report an error.
            known =
                error == std::errc{} && end == digits.data() + digits.size() && code <= 0x10FFFF;
            if (known) {
                append_code_point(out, code);
            }
        } else {
            known = false;
        }
        if (!known) {
            out.append(raw.substr(amp, semicolon - amp + 1));
        }
        // Goes on behind the reference and does not look at what it produced, so `&amp;lt;`
        // becomes the text `&lt;` and not `<`.
        at = semicolon + 1;
    }
    return out;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Stops at the first pair it cannot read and keeps those before it: ` NAME="X" TYPE=Y` gives NAME
// alone, because Y is not quoted.
std::vector<std::pair<std::string, std::string>> read_attributes(std::string_view inside) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t at = 0;
    while (true) {
        while (at < inside.size() && is_space(inside[at])) {
            ++at;
        }
        const std::size_t equals = inside.find('=', at);
        if (equals == std::string_view::npos) {
            return attributes;
        }
        const std::string name(trim_ascii(inside.substr(at, equals - at)));
        std::size_t quote_at = equals + 1;
        while (quote_at < inside.size() && is_space(inside[quote_at])) {
            ++quote_at;
        }
        if (quote_at >= inside.size() || (inside[quote_at] != '"' && inside[quote_at] != '\'')) {
            return attributes;
        }
        // The value ends at the same kind of quote that opened it, so a value in single quotes may
        // hold double quotes.
        const std::size_t close = inside.find(inside[quote_at], quote_at + 1);
        if (close == std::string_view::npos) {
            return attributes;
        }
        attributes.emplace_back(
            name, decode_references(inside.substr(quote_at + 1, close - quote_at - 1)));
        at = close + 1;
    }
}

}  // namespace

std::optional<std::string> FakeXmlElement::attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes) {
        if (key == attribute_name) {
            return value;
        }
    }
    return std::nullopt;
}

const FakeXmlElement* FakeXmlElement::child(std::string_view child_name) const {
    for (const FakeXmlElement& element : children) {
        if (element.name == child_name) {
            return &element;
        }
    }
    return nullptr;
}

// A missing child gives nullopt while an empty one gives an empty string, so callers can tell them
// apart. Text inside the child's own children is not included.
std::optional<std::string> FakeXmlElement::child_text(std::string_view child_name) const {
    const FakeXmlElement* element = child(child_name);
    if (element == nullptr) {
        return std::nullopt;
    }
    return std::string(trim_ascii(element->text));
}

// Tests each child before descending into it, so the match whose start tag comes first in the
// document wins. The recursion goes no deeper than the tree, which parse_fake_xml limits.
const FakeXmlElement* FakeXmlElement::find(std::string_view descendant_name) const {
    for (const FakeXmlElement& element : children) {
        if (element.name == descendant_name) {
            return &element;
        }
        if (const FakeXmlElement* found = element.find(descendant_name)) {
            return found;
        }
    }
    return nullptr;
}

FakeXmlElement parse_fake_xml(std::string_view text) {
    FakeXmlElement root;
    // The path of open elements, each a pointer into its parent's children. Children are
    // only ever appended to the innermost element, so the pointers stay valid.
    std::vector<FakeXmlElement*> open{&root};
    // Elements opened below the deepest kept level: not kept (their text goes to the
    // innermost kept one), only counted so that their end tags close them.
    std::size_t dropped = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t tag = text.find('<', at);
        const std::string_view piece =
            text.substr(at, tag == std::string_view::npos ? std::string_view::npos : tag - at);
        // The text is stored before the tag is handled, so it goes to the element open in front of
        // that tag. In `<A>x<B>y</B>z</A>`, A gets `xz` and B gets `y`.
        open.back()->text.append(decode_references(piece));
        if (tag == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('>', tag);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view inside = text.substr(tag + 1, close - tag - 1);
        at = close + 1;
        // The emptiness test has to come first: `inside[0]` here and `inside.back()` below need at
        // least one character.
        if (inside.empty() || inside[0] == '?' || inside[0] == '!') {
            continue;
        }
        if (inside[0] == '/') {
            // End tags close by position; their names are not compared. Dropped elements are the
            // innermost ones, so they are closed first, and the size test keeps the root open when
            // an end tag has no partner.
            if (dropped > 0) {
                --dropped;
            } else if (open.size() > 1) {
                open.pop_back();
            }
            continue;
        }
        const bool self_closing = inside.back() == '/';
        // The slash goes before the name is read, or `<A/>` would be stored under the name `A/`.
        if (self_closing) {
            inside.remove_suffix(1);
        }
        // `open` also holds the root, so at size 257 the innermost element is already at level 256
        // and a further one is not kept. A self-closing one has no end tag to wait for and is not
        // counted.
        if (open.size() > max_fake_xml_depth) {
            dropped += self_closing ? 0 : 1;
            continue;
        }
        std::size_t name_end = 0;
        while (name_end < inside.size() && !is_space(inside[name_end])) {
            ++name_end;
        }
        FakeXmlElement element;
        element.name = std::string(inside.substr(0, name_end));
        element.attributes = read_attributes(inside.substr(name_end));
        open.back()->children.push_back(std::move(element));
        if (!self_closing) {
            // The pointer is taken after the move, since it must address the element stored in
            // `children` and not the local one.
            open.push_back(&open.back()->children.back());
        }
    }
    return root;
}

std::string fake_xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&apos;");
                break;
            // The unsigned cast matters for UTF-8: where char is signed, bytes from 0x80 up are
            // negative and would pass as control characters.
            default:
                // TallyPrime writes control characters as references ("&#4; Primary").
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out.append("&#").append(std::to_string(static_cast<int>(c))).append(";");
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

void append_fake_element(std::string& out, std::string_view name, std::string_view text,
                         std::string_view attributes) {
    out.append("<").append(name);
    if (!attributes.empty()) {
        out.append(" ").append(attributes);
    }
    out.append(">").append(fake_xml_escape(text)).append("</").append(name).append(">");
}

void append_fake_optional(std::string& out, std::string_view name,
                          const std::optional<std::string>& text) {
    if (text) {
        append_fake_element(out, name, *text);
    }
}

std::string fake_yes_no(bool value) {
    return value ? "Yes" : "No";
}

std::string fake_tally_number(std::int64_t value) {
    return " " + std::to_string(value);
}

// The result is a view into the caller's storage and must not outlive it; a text of white space
// alone gives an empty view.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string fake_ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool same_ascii_folded(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    // Equal lengths, checked above, let one index serve both texts. Adding 32 turns 'A' (65) into
    // 'a' (97).
    for (std::size_t i = 0; i < left.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(left[i]) != fold(right[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace zorvane::fakes
