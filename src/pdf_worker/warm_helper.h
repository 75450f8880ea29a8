// The helper's warm mode (see `warm_argument` in src/processing/pdf_helper_protocol.h): the
// process stays loaded and starts one fresh process per job, which runs `job` on the job's
// descriptors and exits with its status. The process for the next job is made ahead and
// waits for it, so a job does not wait for its process to start. No job ever runs in the
// warm process itself nor two in one process, so nothing one PDF does can reach a later job.
#pragma once

#include <cstdint>

namespace zorvane::pdf_worker {

// What a test stand-in sees of a job the warm helper has just started.
struct WarmJobSeen {
    std::uint64_t processor_seconds = 0;
};

// Serves jobs until the program closes the socket (0) or it fails (1). Call it from a
// process with one thread. `after_start` (tests only) runs in the warm helper after each
// job's process has started.
[[nodiscard]] int serve_warm_jobs(int (*job)(), void (*after_start)(const WarmJobSeen&) = nullptr);

}  // namespace zorvane::pdf_worker
