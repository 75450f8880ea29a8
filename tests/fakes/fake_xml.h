// The TallyPrime double's own small XML reading and writing, kept apart from the program's
// writer and pull reader so that a fault in one cannot hide the same fault in the other.
// It reads the requests the double receives into a tree (elements, attributes, text with the
// predefined entities and numeric character references replaced) and escapes the texts of
// its answers. Tolerant on purpose: a broken request gives what could be read, and the model
// answers from that. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::fakes {

struct FakeXmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<FakeXmlElement> children;
    // The element's own text pieces joined, references replaced, not trimmed.
    std::string text;

    [[nodiscard]] std::optional<std::string> attribute(std::string_view attribute_name) const;
    // The first child of that name, or null.
    [[nodiscard]] const FakeXmlElement* child(std::string_view child_name) const;
    // The text of the first child of that name, trimmed of ASCII white space.
    [[nodiscard]] std::optional<std::string> child_text(std::string_view child_name) const;
    // The first element of that name at any depth below this one (depth first), or null.
    [[nodiscard]] const FakeXmlElement* find(std::string_view descendant_name) const;
};

// How deep the tree goes: elements nested deeper are read as text of the deepest one kept,
// so a hostile request nested a million deep neither exhausts the stack (the tree is
// searched and freed recursively) nor hides the elements that follow it.
inline constexpr std::size_t max_fake_xml_depth = 256;

// The document's elements under an artificial root whose name is empty, at most
// `max_fake_xml_depth` deep.
[[nodiscard]] FakeXmlElement parse_fake_xml(std::string_view text);

// "&", "<", ">", '"' and "'" as entities; control characters other than tab, line feed and
// carriage return as decimal character references.
[[nodiscard]] std::string fake_xml_escape(std::string_view text);

// `<name attributes>` + the escaped text + `</name>`; the attributes go in as written.
void append_fake_element(std::string& out, std::string_view name, std::string_view text,
                         std::string_view attributes = {});
// The element only when there is a text.
void append_fake_optional(std::string& out, std::string_view name,
                          const std::optional<std::string>& text);
[[nodiscard]] std::string fake_yes_no(bool value);
// TallyPrime writes the numbers of a master or voucher with a leading blank.
[[nodiscard]] std::string fake_tally_number(std::int64_t value);

[[nodiscard]] std::string_view trim_ascii(std::string_view text);

// ASCII letters compared without case, every other byte exactly.
[[nodiscard]] bool same_ascii_folded(std::string_view left, std::string_view right);

// The text with its ASCII letters in upper case, as field names are compared.
[[nodiscard]] std::string fake_ascii_upper(std::string_view text);

}  // namespace zorvane::fakes
