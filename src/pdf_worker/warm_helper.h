// The helper's warm mode (see `warm_argument` in src/processing/pdf_helper_protocol.h): the
// process stays loaded and starts one fresh process per job, which runs `job` on the job's
// descriptors and exits with its status. No job ever runs in the warm process itself, so
// nothing one PDF does can reach a later job.
#pragma once

namespace zorvane::pdf_worker {

// Serves jobs until the program closes the socket (0) or it fails (1). Call it from a
// process with one thread.
[[nodiscard]] int serve_warm_jobs(int (*job)());

}  // namespace zorvane::pdf_worker
