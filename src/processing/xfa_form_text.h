// The field values of dynamic XFA forms (government e-forms such as the MCA company forms),
// whose pages show every viewer but Acrobat only a "please wait" page while the filled-in
// values sit as XML in the PDF's form dictionary. This part works on texts: it classes the
// packets the helper process found in the PDF (src/pdf_worker/xfa_packets.h), walks the
// datasets and template XML into "name: value" lines, recognises two MCA forms and caps
// the text. It also finds datasets XML in the raw bytes of files whose objects cannot be
// reached.
//
// Pure functions, no shared state, any thread. No DTD is read and no entity but the five
// predefined ones and character references is replaced, so a hostile DOCTYPE costs nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::processing {

// The form text is cut to this many characters (code points).
inline constexpr std::size_t xfa_form_text_limit = 20'000;

struct XfaPackets {
    // Each list in the order the walk met its packets.
    std::vector<std::string> datasets;
    std::vector<std::string> templates;

    [[nodiscard]] bool empty() const { return datasets.empty() && templates.empty(); }
};

// Decodes a packet (UTF-16 after an FF FE or FE FF mark, else UTF-8 that must contain "<")
// and files it by its name ("dataset" inside it, or exactly "xfa" or "data": datasets;
// "template" inside it: template; names compared case-sensitively) or, without a name, by
// its content; anything else is dropped.
void classify_xfa_packet(const std::optional<std::string>& name, std::string_view bytes,
                         XfaPackets& packets);

// The text lower-cased in ASCII contains "xfa-template".
[[nodiscard]] bool looks_like_xfa_template(std::string_view text);

// The first "<xfa:datasets", "<datasets" or "<xfa:data" element of the raw bytes, through
// its closing tag (or to the end of the bytes when it does not close).
[[nodiscard]] std::optional<std::string> find_raw_xfa_datasets(std::string_view bytes);

// The element's local name is one of the 24 whose contents are design, not data.
[[nodiscard]] bool is_skipped_xfa_element(std::string_view local_name);

// "name: value" lines of the XML's texts, one per line feed (a value's own line breaks become
// spaces), each line once; the walk ends
// at the first fault of the XML, keeping the lines read before it. Iterative: nesting
// depth costs only the stack of open names. With `enough_bytes`, the walk also stops once
// the lines hold more bytes than that (their beginning is then all a caller cutting to a
// number of characters needs).
[[nodiscard]] std::string xfa_xml_field_lines(
    std::string_view xml, std::size_t enough_bytes = std::string::npos);

// The form text from the packets found (or, without a datasets packet, the raw datasets
// of `bytes`): datasets lines, then template lines, cut to `limit` characters, with the
// recognised forms' lines first. Nothing when no lines were found.
[[nodiscard]] std::optional<std::string> compose_xfa_form_text(const XfaPackets& packets,
                                                               std::string_view bytes,
                                                               std::size_t limit);

}  // namespace zorvane::processing
