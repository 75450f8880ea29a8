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

// What a test stand-in may do at given moments; the helper itself passes none.
struct WarmHooks {
    // In the warm helper, after each job's process has started.
    void (*after_start)(const WarmJobSeen&) = nullptr;
    // In a process the warm helper made, before it tells the program anything: before it
    // announces itself as ready for a later job (null), and before it answers the job it
    // was given.
    void (*before_telling)(const WarmJobSeen* job) = nullptr;
};

// Serves jobs until the program closes the socket (0) or it fails (1). Call it from a
// process with one thread.
[[nodiscard]] int serve_warm_jobs(int (*job)(), const WarmHooks& hooks = {});

}  // namespace zorvane::pdf_worker
