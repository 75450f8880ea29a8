// Text scanners that cut elements, element texts and attribute values out of TallyPrime's
// answers for the features outside the client. They are not an XML parser: they know no
// nesting, comments, CDATA or empty-element tags, and they compare tag and attribute names
// as exact, case-sensitive bytes ("LEDGER" never matches "Ledger"). Callers rely on these
// exact rules, blind spots included, so they are spelled out at each function.
//
// Each reader is one forward pass with substring search, linear in the text for a given
// name, whatever the text holds. Element lists view the searched text and copy nothing:
// they are valid only while that text lives.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally {

// Every element whose opening tag is "<" + tag + one space (an object with attributes, as
// in "<LEDGER NAME=..."), from its "<" through the first "</" + tag + ">" after it, in
// text order. An opening tag without a closing tag after it ends the scan. An
// empty-element tag with attributes is taken for an opening tag and runs on to the next
// closing tag of the name.
[[nodiscard]] std::vector<std::string_view> xml_tag_bodies(std::string_view text,
                                                           std::string_view tag);

// The same for bare opening tags "<" + tag + ">" ("<BILLALLOCATIONS.LIST>").
[[nodiscard]] std::vector<std::string_view> xml_plain_elements(std::string_view text,
                                                               std::string_view tag);

// The posting elements of one VOUCHER element, each posting once. An invoice carries two
// views of the same postings: ALLLEDGERENTRIES.LIST, the whole set, and LEDGERENTRIES.LIST
// beside the ACCOUNTINGALLOCATIONS.LIST of its stock lines. When the voucher has any
// ALLLEDGERENTRIES.LIST those are the postings; else its LEDGERENTRIES.LIST followed by its
// ACCOUNTINGALLOCATIONS.LIST, in text order within each.
[[nodiscard]] std::vector<std::string_view> xml_voucher_postings(std::string_view voucher);

// A copy of the text without the bare elements of `tag` (those `xml_plain_elements` finds),
// each cut out with what it holds; elements of the tag with attributes stay. Used to read an
// element's own fields without taking those of the lists it holds.
[[nodiscard]] std::string xml_strip_elements(std::string_view text, std::string_view tag);

// The trimmed text of the first element found by "<" + tag: the opening tag may carry
// attributes, and it may also be the opening tag of a longer name that begins with `tag`
// (for NAME, "<NAME.LIST>" matches). The text runs from the first ">" after the pattern to
// the first "</" + tag + ">" after that. "&apos;", "&lt;" and "&gt;" are decoded, then
// "&amp;", each once, so "&amp;lt;" gives "&lt;". None when blank or when the ">" or the
// closing tag is missing.
[[nodiscard]] std::optional<std::string> xml_first_tag_text(std::string_view text,
                                                            std::string_view tag);

// The same for the first exact bare "<" + tag + ">".
[[nodiscard]] std::optional<std::string> xml_child_text(std::string_view text,
                                                        std::string_view tag);

// The value of the attribute called exactly `name` in the text's first start tag (the text
// is an element, or the opening of one, from its "<"): attributes of children, the element's
// text and longer names ending in `name` (RESERVEDNAME for NAME) are never read. Double or
// single quotes, white space around "="; the first attribute of the name wins. Not trimmed;
// "&apos;" then "&amp;" decoded. Present but empty gives an empty text; none when absent or
// when its quote never closes.
[[nodiscard]] std::optional<std::string> xml_attribute_value(std::string_view text,
                                                             std::string_view name);

// The same value with every reference decoded, as an XML reader would give it: the five named
// entities and the numeric character references (`decode_numeric_char_refs`), in one pass, so
// "&amp;lt;" gives "&lt;". A reference that cannot be decoded stays as written. Names are read
// this way where they are compared with and written back as TallyPrime holds them.
[[nodiscard]] std::optional<std::string> xml_attribute_text(std::string_view text,
                                                            std::string_view name);

}  // namespace zorvane::tally
