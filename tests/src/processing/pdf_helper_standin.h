// What the tests and the PDF helper stand-in agree on.
#pragma once

#include <cstdint>

namespace zorvane::processing {

// A job sent to the stand-in's warm helper with this processor limit (seconds) makes the
// warm helper die right after it has started the job's process.
inline constexpr std::uint64_t standin_dies_after_start_seconds = 77;

}  // namespace zorvane::processing
