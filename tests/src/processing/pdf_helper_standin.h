// What the tests and the PDF helper stand-in agree on.
#pragma once

#include <cstdint>

namespace zorvane::processing {

// A job sent to the stand-in's warm helper with this processor limit (seconds) makes the
// warm helper die right after it has started the job's process.
inline constexpr std::uint64_t standin_dies_after_start_seconds = 77;

// A job sent with this processor limit stops its process (SIGSTOP) before the process
// answers, so that a test can kill it there.
inline constexpr std::uint64_t standin_job_stops_seconds = 78;

// After a job sent with this processor limit, the next process the warm helper makes ready
// stops (SIGSTOP) before it announces itself.
inline constexpr std::uint64_t standin_next_ready_stops_seconds = 79;

}  // namespace zorvane::processing
