// Starting a helper process from the program: what the child does between fork and exec.
// Used for a helper started per job and for the warm helper (pdf_helper_warm.h).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace zorvane::processing {

// Everything the child needs, prepared before fork: it then makes system calls only (no
// allocation, no locks), since the parent may have other threads.
struct HelperStart {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int input = -1;
    // -1: /dev/null.
    int output = -1;
    // A stored document for the job, given as descriptor 3 (pdf_helper_protocol.h); -1: none.
    int document = -1;
    pid_t parent = 0;
    // RLIM_INFINITY: no processor time limit.
    rlim_t processor_seconds = RLIM_INFINITY;
    // 0: no address-space limit.
    rlim_t address_space = 0;
};

// In the child: standard input and output, standard error to /dev/null, the document as
// descriptor 3 when there is one, no other descriptor, no core files, no file writes (SIGXFSZ
// ignored), the limits, no blocked signals, death with the thread that forked it, "/" as its
// folder; then exec.
[[noreturn]] void run_helper_child(const HelperStart& start);

}  // namespace zorvane::processing
