// India's GST state codes (the first two digits of a GSTIN) and how a place of supply is
// compared with a state. Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace zorvane::tally_client {

// The state of a GSTIN's first two digits ("29AAB..." is Karnataka); none for a GSTIN too
// short or a code no state has.
[[nodiscard]] std::optional<std::string_view> gst_state_of_gstin(std::string_view gstin);

// Whether two state texts name the same state: white space trimmed, a leading two-digit
// code with a hyphen ("29-Karnataka") dropped, ASCII letters compared without case.
[[nodiscard]] bool same_gst_state(std::string_view left, std::string_view right);

}  // namespace zorvane::tally_client
