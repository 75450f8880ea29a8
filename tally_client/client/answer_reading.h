// The conventions every reader of TallyPrime's collection, report and import answers
// shares: which texts count, how the NAME attribute is read, what "inside" means. The
// readers never fail: a fault in the XML ends the reading with what was completed.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {

// TallyPrime's "not set" mark: U+0004 at the start of a value ("&#4; Primary" as the parent
// of a primary group or of a ledger filed directly under Primary, "&#4; Not Applicable").
inline constexpr std::string_view not_set_mark = "\x04";

// Whether a decoded text, trimmed, starts with the mark: it stands for no value.
[[nodiscard]] bool is_not_set_mark(std::string_view decoded);

// A raw text or attribute value with its references replaced and Unicode white space
// trimmed from both ends; nothing when a reference cannot be replaced or nothing is left.
[[nodiscard]] std::optional<std::string> usable_text(std::string_view raw);

// Like usable_text, for the value of a master's field (a PARENT, a voucher's field): also
// nothing when it starts with the "not set" mark.
[[nodiscard]] std::optional<std::string> usable_value(std::string_view raw);

// Like usable_text, but the value kept is the decoded text untrimmed: white space that came
// from a character reference, or other Unicode white space, stays at its ends.
[[nodiscard]] std::optional<std::string> usable_untrimmed_text(std::string_view raw);

// The trimmed value of the tag's first attribute named exactly "NAME" (later ones are never
// looked at); nothing when there is none, or when its value is unusable as above.
[[nodiscard]] std::optional<std::string> name_attribute(const XmlEvent& tag);

// Whether an element of this name is open anywhere on the stack.
[[nodiscard]] bool is_inside(std::span<const std::string_view> open_elements,
                             std::string_view name);

// The innermost open element, or an empty name when none is open.
[[nodiscard]] std::string_view innermost(std::span<const std::string_view> open_elements);

// The scheme of the readers whose records carry a name and fields from the texts inside
// them (companies, currencies): a start tag of the record element resets the pending record
// and takes its NAME attribute; a text anywhere inside the record element goes to
// `apply_text` with the innermost element's name; the end tag hands a record that has a
// name to `complete` and resets; an empty-element record tag with a NAME attribute hands a
// record of that name alone to `complete`. An empty name stands for "not yet found", since
// a record's name is never empty. Reading stops at the end of the document or at a fault.
template <typename Record, typename ApplyText, typename Complete>
void read_named_records(std::string_view answer, std::string_view record_element,
                        ApplyText apply_text, Complete complete) {
    XmlPullReader reader(answer);
    Record pending;
    while (true) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                if (event.name == record_element) {
                    pending = Record{};
                    pending.name = name_attribute(event).value_or(std::string{});
                }
                break;
            case XmlEventKind::EndTag:
                if (event.name == record_element) {
                    if (!pending.name.empty()) {
                        complete(std::move(pending));
                    }
                    pending = Record{};
                }
                break;
            case XmlEventKind::EmptyTag:
                if (event.name == record_element) {
                    if (auto name = name_attribute(event)) {
                        Record record;
                        record.name = std::move(*name);
                        complete(std::move(record));
                    }
                }
                break;
            case XmlEventKind::Text:
                if (is_inside(reader.open_elements(), record_element)) {
                    apply_text(pending, innermost(reader.open_elements()), event.text);
                }
                break;
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                return;
        }
    }
}

}  // namespace zorvane::tally_client
