// Replacement of references in texts and attribute values of TallyPrime answers: the five
// predefined entities and decimal or hexadecimal character references. Any Unicode scalar
// value is accepted, including the control characters XML 1.0 forbids, because TallyPrime
// writes its reserved names as "&#4; Any". Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally_client {

// The text with its references replaced, or nothing when a reference cannot be replaced
// (an undefined entity, a malformed or out-of-range character reference, a lone "&").
[[nodiscard]] std::optional<std::string> decode_xml_text(std::string_view raw);

}  // namespace zorvane::tally_client
