/*
 * Splits XML text into a stream of tag, text, end and fault events in one forward pass. The reader
 * keeps a position in the input and a stack of open element names, which start tags push and end
 * tags must match. next() hands out texts as well as tags, while next_tag() jumps from one '<' to
 * the following one; both move the same position and stack. Names, attributes and texts are
 * undecoded slices of the input, so the input must stay alive while reading. The attribute part of
 * a tag is kept whole and split only when XmlAttributeScanner is run over it.
 */
#include "tally_client/client/xml_pull_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zorvane::tally_client {
namespace {

bool is_xml_space(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// Bytes that end a tag name: white space, "/", ">" and "<" (which is a fault inside a tag).
constexpr std::array<bool, 256> name_stops = [] {
    std::array<bool, 256> table{};
    // The loop variable is unsigned so that it can index the table directly; a negative char could
    // not.
    for (unsigned char byte : {' ', '\t', '\r', '\n', '/', '>', '<'}) {
        table[byte] = true;
    }
    return table;
}();

// Bytes that matter while looking for the end of a tag: its ">", quotes, and a stray "<".
constexpr std::array<bool, 256> tag_stops = [] {
    std::array<bool, 256> table{};
    for (unsigned char byte : {'>', '"', '\'', '<'}) {
        table[byte] = true;
    }
    return table;
}();

std::string_view trim_xml_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_xml_space(text[begin])) {
        ++begin;
    }
    std::size_t end = text.size();
    // Stopping at begin keeps the length from going negative: a text of nothing but white space
    // gives an empty view.
    while (end > begin && is_xml_space(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

XmlEvent make_event(XmlEventKind kind, std::size_t offset, std::string_view name = {},
                    std::string_view attributes = {}, std::string_view text = {}) {
    XmlEvent event;
    event.kind = kind;
    event.name = name;
    event.attributes = attributes;
    event.text = text;
    event.offset = offset;
    return event;
}

// Whether the `size` bytes at `a` and `b` are the same. Tag names are short: up to sixteen
// bytes are compared in two overlapping words or half-words, without a call.
bool same_bytes(const char* a, const char* b, std::size_t size) {
    // Copying through memcpy allows a load from an unaligned address, which a cast to a wider
    // pointer would not.
    const auto load8 = [](const char* at) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    const auto load4 = [](const char* at) {
        std::uint32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    if (size >= 8 && size <= 16) {
        // The two words overlap unless size is 16. For the 11 letters of VOUCHERTYPE they cover
        // bytes 0 to 7 and 3 to 10, so no byte is missed and none past the end is read.
        return load8(a) == load8(b) && load8(a + size - 8) == load8(b + size - 8);
    }
    if (size >= 4 && size < 8) {
        // The same with half-words: the 6 letters of PARENT are covered by bytes 0 to 3 and 2 to
        // 5.
        return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
    }
    if (size < 4) {
        for (std::size_t index = 0; index < size; ++index) {
            if (a[index] != b[index]) {
                return false;
            }
        }
        return true;
    }
    return std::memcmp(a, b, size) == 0;
}

std::string quoted_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '<';
    out.append(name);
    out += '>';
    return out;
}

}  // namespace

XmlPullReader::XmlPullReader(std::string_view input) : input_(input) {
    open_.reserve(32);
}

// Ends the reading for good. The description stays in fault_, while the event carries only the
// offset; later calls of next() give the same Fault again.
XmlEvent XmlPullReader::fail(std::size_t offset, std::string description) {
    finished_ = true;
    fault_ = XmlFault{offset, std::move(description)};
    return make_event(XmlEventKind::Fault, offset);
}

XmlEvent XmlPullReader::next() {
    while (true) {
        // Once finished, further calls keep returning the same closing event, so a caller may ask
        // again after the end.
        if (finished_) {
            if (fault_) {
                return make_event(XmlEventKind::Fault, fault_->offset);
            }
            return make_event(XmlEventKind::EndOfDocument, input_.size());
        }
        if (position_ >= input_.size()) {
            finished_ = true;
            continue;
        }
        if (input_[position_] == '<') {
            // Faults come back through here as events too; only an empty result means that the
            // loop should go on.
            if (auto event = read_markup()) {
                return *event;
            }
            continue;  // a construct that is passed over
        }
        // Most texts between tags are only line breaks and indentation: pass over those
        // without a search of the rest of the input.
        std::size_t first = position_;
        while (first < input_.size() && is_xml_space(input_[first])) {
            ++first;
        }
        if (first >= input_.size() || input_[first] == '<') {
            position_ = first;
            continue;
        }
        const char* start = input_.data() + first;
        const void* found = std::memchr(start, '<', input_.size() - first);
        const std::size_t end =
            found == nullptr
                ? input_.size()
                : static_cast<std::size_t>(static_cast<const char*>(found) - input_.data());
        // The offset is where the run between the tags begins, before its leading white space: in
        // "<A>  x</A>" it is 3 although the "x" stands at 5.
        const std::size_t offset = position_;
        const std::string_view text = trim_xml_space(input_.substr(first, end - first));
        position_ = end;
        if (!text.empty()) {
            return make_event(XmlEventKind::Text, offset, {}, {}, text);
        }
    }
}

// Gives the next tag and drops the text before it without trimming or reporting it. Because open_
// is kept up to date as in next(), calls of the two may be mixed.
XmlEvent XmlPullReader::next_tag() {
    while (!finished_) {
        const std::size_t rest = input_.size() - position_;
        const void* found = std::memchr(input_.data() + position_, '<', rest);
        if (found == nullptr) {
            position_ = input_.size();
            finished_ = true;
            break;
        }
        position_ = static_cast<std::size_t>(static_cast<const char*>(found) - input_.data());
        // Start and end tags, nearly every markup of an answer, are read straight into the
        // answer; the rest (and the faults at the end of the input) as read_markup reads them.
        if (position_ + 1 < input_.size()) {
            const char kind = input_[position_ + 1];
            if (kind == '/') {
                return read_end_tag(position_);
            }
            if (kind != '?' && kind != '!') {
                return read_start_tag(position_);
            }
        }
        // Reached for '?' and '!' markup and for a '<' that is the last byte. A passed-over
        // construct leaves position_ behind it and the search resumes there.
        if (auto event = read_markup()) {
            return *event;
        }
    }
    // finished_ is set by now, so next() goes straight to the closing event or repeats the fault.
    return next();
}

// An empty result means a construct was passed over and position_ now stands behind it; otherwise
// the result is a tag or a fault. Expects position_ to be at a '<'.
std::optional<XmlEvent> XmlPullReader::read_markup() {
    const std::size_t start = position_;
    if (start + 1 >= input_.size()) {
        return fail(start, "input ends after '<'");
    }
    const char kind = input_[start + 1];
    if (kind == '/') {
        return read_end_tag(start);
    }
    if (kind == '?') {
        // The search starts behind the opening "<?", so that the "?" of "<?>" cannot serve as part
        // of the terminator as well.
        position_ = start + 2;
        if (!skip_past("?>")) {
            return fail(start, "input ends inside a processing instruction");
        }
        return std::nullopt;
    }
    if (kind == '!') {
        const std::string_view rest = input_.substr(start);
        if (rest.starts_with("<!--")) {
            // Starting after all four opening bytes keeps "<!-->" from closing itself with its own
            // dashes.
            position_ = start + 4;
            if (!skip_past("-->")) {
                return fail(start, "input ends inside a comment");
            }
            return std::nullopt;
        }
        if (rest.starts_with("<![CDATA[")) {
            // The content is passed over and makes no Text event; a '<' inside it does not start a
            // tag.
            position_ = start + 9;
            if (!skip_past("]]>")) {
                return fail(start, "input ends inside a CDATA section");
            }
            return std::nullopt;
        }
        if (rest.starts_with("<!DOCTYPE")) {
            position_ = start + 9;
            if (!skip_doctype()) {
                return fail(start, "input ends inside the document type declaration");
            }
            return std::nullopt;
        }
        return fail(start, "unknown markup after '<!'");
    }
    return read_start_tag(start);
}

// Expects "</" at start, so name_begin is at most the input's size and the searches below stay in
// range.
XmlEvent XmlPullReader::read_end_tag(std::size_t start) {
    const std::size_t name_begin = start + 2;
    // The common case: exactly the open element's name and ">".
    if (!open_.empty()) {
        const std::string_view expected = open_.back();
        const std::size_t close = name_begin + expected.size();
        // The bound check must come first: with close inside the input, the name bytes before it
        // are inside too, so same_bytes cannot read past the end.
        if (close < input_.size() && input_[close] == '>' &&
            same_bytes(input_.data() + name_begin, expected.data(), expected.size())) {
            open_.pop_back();
            position_ = close + 1;
            return make_event(XmlEventKind::EndTag, start,
                              input_.substr(name_begin, expected.size()));
        }
    }
    // The slower path serves names followed by white space, as in "</NAME >", and finds out which
    // fault to report.
    const void* found = std::memchr(input_.data() + name_begin, '>', input_.size() - name_begin);
    if (found == nullptr) {
        return fail(start, "input ends inside an end tag");
    }
    const auto close = static_cast<std::size_t>(static_cast<const char*>(found) - input_.data());
    std::string_view name = input_.substr(name_begin, close - name_begin);
    // Only trailing white space is dropped, so "</ NAME>" does not match an open NAME.
    while (!name.empty() && is_xml_space(name.back())) {
        name.remove_suffix(1);
    }
    if (open_.empty()) {
        return fail(start, "end tag </" + std::string(name) + "> with no open element");
    }
    if (open_.back() != name) {
        return fail(start, "end tag </" + std::string(name) + "> does not match the open element " +
                               quoted_name(open_.back()));
    }
    // The element leaves the stack before its end event is handed out, so the innermost open
    // element is then its parent.
    open_.pop_back();
    position_ = close + 1;
    return make_event(XmlEventKind::EndTag, start, name);
}

XmlEvent XmlPullReader::read_start_tag(std::size_t start) {
    const std::size_t size = input_.size();
    // Plain char may be signed, and a UTF-8 byte of 0x80 or more would then give a negative table
    // index.
    const auto* bytes = reinterpret_cast<const unsigned char*>(input_.data());
    std::size_t index = start + 1;
    while (index < size && !name_stops[bytes[index]]) {
        ++index;
    }
    const std::size_t name_end = index;
    // Covers "<>" and "< A>": a name must follow the '<' at once.
    if (name_end == start + 1) {
        return fail(start, "a tag without a name");
    }
    while (true) {
        while (index < size && !tag_stops[bytes[index]]) {
            ++index;
        }
        if (index >= size) {
            return fail(start, "input ends inside a tag");
        }
        const char byte = input_[index];
        if (byte == '>') {
            break;
        }
        if (byte == '<') {
            // Points at the stray '<' itself, while the other faults of this method point at the
            // start of the tag.
            return fail(index, "'<' inside a tag");
        }
        // Jumps to the next quote of the same kind, so that a '>' or '<' inside a value, as in
        // NAME="a>b", does not count as part of the tag, nor does an apostrophe between double
        // quotes.
        const void* quote = std::memchr(input_.data() + index + 1, byte, size - index - 1);
        if (quote == nullptr) {
            return fail(start, "input ends inside an attribute value");
        }
        index = static_cast<std::size_t>(static_cast<const char*>(quote) - input_.data()) + 1;
    }
    const std::size_t close = index;
    position_ = close + 1;
    const std::string_view name = input_.substr(start + 1, name_end - start - 1);
    // In <A B="1"/> the slash before '>' is cut off and the attributes are ' B="1"', leading space
    // included. In <A/> nothing lies between name and slash, so they are empty.
    const bool empty = input_[close - 1] == '/';
    const std::size_t attributes_end = empty ? close - 1 : close;
    const std::string_view attributes = attributes_end > name_end
                                            ? input_.substr(name_end, attributes_end - name_end)
                                            : std::string_view{};
    // An empty tag is not pushed, as no end tag will come to pop it.
    if (empty) {
        return make_event(XmlEventKind::EmptyTag, start, name, attributes);
    }
    open_.push_back(name);
    return make_event(XmlEventKind::StartTag, start, name, attributes);
}

// Moves position_ just behind the terminator, or leaves it alone and returns false when the
// terminator is not found.
bool XmlPullReader::skip_past(std::string_view terminator) {
    const std::size_t found = input_.find(terminator, position_);
    if (found == std::string_view::npos) {
        return false;
    }
    position_ = found + terminator.size();
    return true;
}

// Starts behind "<!DOCTYPE", whose own '<' is the initial depth of 1. In <!DOCTYPE a [<!ELEMENT b
// ANY>]> the depth goes to 2, back to 1 at the inner '>', and to 0 at the last one, where the
// declaration ends.
bool XmlPullReader::skip_doctype() {
    // The internal subset may hold declarations in angle brackets of its own; count them
    // instead of recursing, and pass over quoted literals whole.
    std::size_t depth = 1;
    std::size_t index = position_;
    while (index < input_.size()) {
        const char byte = input_[index];
        // An angle bracket inside a quoted literal must not change the depth.
        if (byte == '"' || byte == '\'') {
            const std::size_t quote = input_.find(byte, index + 1);
            if (quote == std::string_view::npos) {
                return false;
            }
            index = quote + 1;
            continue;
        }
        if (byte == '<') {
            ++depth;
        } else if (byte == '>' && --depth == 0) {
            position_ = index + 1;
            return true;
        }
        ++index;
    }
    return false;
}

// Returns the next name with a quoted value and shortens rest_ from the front past it; nullopt
// means no more can be read. Malformed pieces are dropped without a report, and each round of the
// loop removes at least one byte, so it comes to an end.
std::optional<XmlAttribute> XmlAttributeScanner::next() {
    while (true) {
        std::size_t index = 0;
        while (index < rest_.size() && is_xml_space(rest_[index])) {
            ++index;
        }
        rest_.remove_prefix(index);
        if (rest_.empty()) {
            return std::nullopt;
        }
        if (rest_.front() == '"' || rest_.front() == '\'') {
            // A value with no name before it: pass over the whole literal.
            const std::size_t quote = rest_.find(rest_.front(), 1);
            rest_.remove_prefix(quote == std::string_view::npos ? rest_.size() : quote + 1);
            continue;
        }
        std::size_t name_end = 0;
        while (name_end < rest_.size() && !is_xml_space(rest_[name_end]) &&
               rest_[name_end] != '=' && rest_[name_end] != '"' && rest_[name_end] != '\'') {
            ++name_end;
        }
        const std::string_view name = rest_.substr(0, name_end);
        std::size_t cursor = name_end;
        while (cursor < rest_.size() && is_xml_space(rest_[cursor])) {
            ++cursor;
        }
        // In 'X Y="1"' the cursor lands on Y instead of "=", so only X is dropped and the next
        // round returns Y. With an empty name the front byte is "=", and removing it is what keeps
        // the loop moving.
        if (name.empty() || cursor >= rest_.size() || rest_[cursor] != '=') {
            // A name without "=": drop the name (or the lone "=") and read on.
            rest_.remove_prefix(name.empty() ? 1 : name_end);
            continue;
        }
        ++cursor;
        while (cursor < rest_.size() && is_xml_space(rest_[cursor])) {
            ++cursor;
        }
        if (cursor >= rest_.size()) {
            rest_ = {};
            return std::nullopt;
        }
        const char quote = rest_[cursor];
        // For 'A=1 B="2"' this drops "A=1", and the next round returns B.
        if (quote != '"' && quote != '\'') {
            // An unquoted value: drop it up to the next white space.
            while (cursor < rest_.size() && !is_xml_space(rest_[cursor])) {
                ++cursor;
            }
            rest_.remove_prefix(cursor);
            continue;
        }
        const std::size_t close = rest_.find(quote, cursor + 1);
        if (close == std::string_view::npos) {
            rest_ = {};
            return std::nullopt;
        }
        // Name and value are views without the quotes, entities still undecoded. They stay valid
        // when rest_ moves on, since that shifts the view and not the bytes.
        const XmlAttribute attribute{name, rest_.substr(cursor + 1, close - cursor - 1)};
        rest_.remove_prefix(close + 1);
        return attribute;
    }
}

}  // namespace zorvane::tally_client
