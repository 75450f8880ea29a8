// The pull tokenizer under every reader of TallyPrime answers.
//
// TallyPrime writes control characters as character references ("&#4; Any"), which
// conforming XML parsers refuse, so answers are read with this tokenizer of our own. It
// makes one forward pass over the text, without recursion and without copying: every
// name, attribute region and text it reports is a view into the input, which must outlive
// the reader. References are not replaced here; a reader replaces them (see
// xml_references.h) only in the texts it keeps, which keeps large answers cheap.
//
// What the readers see:
//   - white space (space, tab, carriage return, line feed) at both ends of a text is
//     dropped, and a text made only of white space gives no event;
//   - an empty-element tag "<X/>" is one event of its own, never a start and an end;
//   - every end tag must name the innermost open element (white space at the end of the
//     end tag's name is ignored); a mismatch, or an end tag with nothing open, is a fault;
//   - comments (contents not validated), CDATA sections, processing instructions, the
//     XML declaration and a DOCTYPE are passed over; a text broken by one of them
//     arrives as two texts;
//   - input that ends inside markup is a fault; input that ends with elements still
//     open is a plain end of document.
// After a fault or the end of the document, every further call answers the same event.
//
// One reader belongs to one thread; it holds no resources besides its element stack.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

enum class XmlEventKind {
    StartTag,
    EndTag,
    EmptyTag,
    Text,
    EndOfDocument,
    Fault,
};

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::EndOfDocument;
    // The tag's name, exactly as written (prefix included); empty for texts.
    std::string_view name;
    // Start and empty-element tags: everything between the name and the closing ">" or
    // "/>", to be read with XmlAttributeScanner.
    std::string_view attributes;
    // Texts: the raw text with its outer XML white space dropped, references not replaced.
    std::string_view text;
    // Byte offset in the input of the event's first byte (for a fault: where it was found).
    std::size_t offset = 0;
};

struct XmlFault {
    std::size_t offset = 0;
    std::string description;
};

class XmlPullReader {
  public:
    explicit XmlPullReader(std::string_view input);

    [[nodiscard]] XmlEvent next();

    // Like next(), but texts are passed over without a look inside them: a reader that has
    // no use for the texts of the part it is in moves from tag to tag with one search for
    // "<" each. Tags, the element stack and faults are exactly those next() gives.
    [[nodiscard]] XmlEvent next_tag();

    // The names of the open elements, outermost first. After a StartTag event its name is
    // already on top; after an EndTag event its name has already been removed.
    [[nodiscard]] std::span<const std::string_view> open_elements() const { return open_; }

    // Set once the reader has met malformed input.
    [[nodiscard]] const std::optional<XmlFault>& fault() const { return fault_; }

  private:
    XmlEvent fail(std::size_t offset, std::string description);
    // Nothing for a construct that is passed over (comment, CDATA, declaration, DOCTYPE).
    std::optional<XmlEvent> read_markup();
    XmlEvent read_end_tag(std::size_t start);
    XmlEvent read_start_tag(std::size_t start);
    // Moves past the terminator of a construct that is passed over; false at end of input.
    bool skip_past(std::string_view terminator);
    bool skip_doctype();

    std::string_view input_;
    std::size_t position_ = 0;
    std::vector<std::string_view> open_;
    std::optional<XmlFault> fault_;
    bool finished_ = false;
};

struct XmlAttribute {
    std::string_view name;
    // The raw value between its quotes, references not replaced.
    std::string_view value;
};

// Walks the attribute region of a tag in order. Malformed attributes (no "=", no quote, a
// value whose quote never closes) are passed over; the scan goes on at the next one.
class XmlAttributeScanner {
  public:
    explicit XmlAttributeScanner(std::string_view attributes) : rest_(attributes) {}

    [[nodiscard]] std::optional<XmlAttribute> next();

  private:
    std::string_view rest_;
};

}  // namespace zorvane::tally_client
