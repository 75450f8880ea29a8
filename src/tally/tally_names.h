// How the TallyPrime features compare the names TallyPrime gives them: the comparison form
// of a name, the lookup of a record by name, whether a group lies under another group, and
// whether a group is one of the two party groups.
//
// TallyPrime writes its reserved names with a control character in front ("&#4; Any") and
// answers names in whatever case they were created with, so names are never compared as
// written: both sides go through `normalize_tally_name`.
//
// Pure functions; nothing here keeps state; any thread.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvane::tally {

// Decodes decimal ("&#65;", "&#+65;") and hexadecimal ("&#x41;", "&#X41;", "&#x+41;")
// character references whose value is a Unicode scalar value. Anything else that starts
// with "&#" (no ";", no digits, a sign other than one "+", a surrogate, a value past
// U+10FFFF) stays as written, and scanning goes on right after its "&#". Named references
// ("&amp;") stay as written. "&#0;" gives U+0000. One forward pass, linear in the text.
[[nodiscard]] std::string decode_numeric_char_refs(std::string_view text);

// Every reference of an element's text decoded in one pass: the five named entities
// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;") and the numeric references that
// `decode_numeric_char_refs` decodes, also those of characters XML forbids ("&#4;" gives
// U+0004, which `escape_xml_text` writes back as "&#4;"). What is decoded is never decoded
// again ("&amp;lt;" gives "&lt;"); anything else that starts with "&" stays as written.
[[nodiscard]] std::string decode_xml_references(std::string_view text);

// Every control character (general category Cc) removed, then Unicode white space trimmed
// at both ends: a text TallyPrime wrote, made plain; letter case stays.
[[nodiscard]] std::string clean_tally_text(std::string_view text);

// A master's field as the text readers give it, or none when it is TallyPrime's "not set"
// mark: a text that, its numeric references decoded and trimmed, starts with U+0004
// ("&#4; Primary" as the parent of a group or ledger filed directly under Primary).
[[nodiscard]] std::optional<std::string> set_value_or_none(std::optional<std::string> text);

// The comparison form of a name: numeric references decoded, control characters (Cc)
// removed, Unicode white space trimmed at both ends, full Unicode lower case. Two names are
// the same TallyPrime name when their forms are equal byte for byte.
[[nodiscard]] std::string normalize_tally_name(std::string_view name);

template <typename Record>
concept NamedRecord = requires(const Record& record) {
    { record.name } -> std::convertible_to<std::string_view>;
};

// The record named exactly `name` (so of two names that differ only in letter case the one
// asked for wins), else the first whose `name` has the same comparison form; nullptr when
// none has. The pointer refers into `records`.
template <NamedRecord Record>
[[nodiscard]] const Record* find_by_normalized_name(const std::vector<Record>& records,
                                                    std::string_view name) {
    if (records.empty()) {
        return nullptr;
    }
    for (const Record& record : records) {
        if (std::string_view(record.name) == name) {
            return &record;
        }
    }
    const std::string wanted = normalize_tally_name(name);
    for (const Record& record : records) {
        if (normalize_tally_name(record.name) == wanted) {
            return &record;
        }
    }
    return nullptr;
}

// Of the elements an answer holds for `name`, the one whose NAME attribute (fully decoded)
// names it: exactly first, then by the comparison form; an empty view when none does.
[[nodiscard]] std::string_view element_named(const std::vector<std::string_view>& elements,
                                             std::string_view name);

// A group's name, in full Unicode lower case, to the name of its parent as TallyPrime wrote
// it. Built by the callers from the groups they read.
using GroupParentMap = std::unordered_map<std::string, std::string>;

// How many names `is_within_group` compares at most: the start and 15 of its ancestors.
// TallyPrime's group trees are far shallower; the bound ends a cycle in the map.
inline constexpr int group_ancestry_steps = 16;

// Whether `group` is `target` (ASCII letters compared without case) or one of its first
// 15 ancestors in `parents` is.
[[nodiscard]] bool is_within_group(const GroupParentMap& parents, std::string_view group,
                                   std::string_view target);

// Whether the trimmed name contains "sundry debtor" or "sundry creditor" (ASCII letters
// compared without case). No name and a blank name are not party groups.
[[nodiscard]] bool is_party_group_name(std::optional<std::string_view> name);

}  // namespace zorvane::tally
