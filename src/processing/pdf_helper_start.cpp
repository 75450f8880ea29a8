#include "src/processing/pdf_helper_start.h"

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/processing/pdf_helper_protocol.h"

namespace zorvane::processing {

void run_helper_child(const HelperStart& start) {
    const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int output = start.output >= 0 ? start.output : null_device;
    // The document goes to its number last; first out of the way of the others (a copy
    // above it, which exec closes).
    const int document = start.document >= 0 ? fcntl(start.document, F_DUPFD_CLOEXEC,
                                                     pdf_helper_protocol::document_descriptor + 1)
                                             : -1;
    if (null_device < 0 || (start.document >= 0 && document < 0) ||
        dup2(start.input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(null_device, STDERR_FILENO) < 0 ||
        (document >= 0 && dup2(document, pdf_helper_protocol::document_descriptor) < 0)) {
        _exit(126);
    }
    // No descriptor of the program reaches the helper.
    const int first_closed = document >= 0 ? pdf_helper_protocol::document_descriptor + 1 : 3;
    if (syscall(SYS_close_range, static_cast<unsigned>(first_closed), ~0U, 0U) != 0) {
        for (int fd = first_closed; fd < 65536; ++fd) {
            ::close(fd);
        }
    }
    const rlimit no_core{0, 0};
    const rlim_t processor_hard =
        start.processor_seconds == RLIM_INFINITY ? RLIM_INFINITY : start.processor_seconds + 1;
    const rlimit processor{start.processor_seconds, processor_hard};
    const rlimit no_files{0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_CPU, &processor) != 0 ||
        setrlimit(RLIMIT_FSIZE, &no_files) != 0) {
        _exit(126);
    }
    if (start.address_space != 0) {
        const rlimit memory{start.address_space, start.address_space};
        if (setrlimit(RLIMIT_AS, &memory) != 0) {
            _exit(126);
        }
    }
    // Writing to a file fails instead of killing the helper; every other signal as default.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != start.parent) {
        _exit(126);
    }
    if (chdir("/") != 0) {
        _exit(126);
    }
    execve(start.program, start.argv, start.envp);
    _exit(127);
}

}  // namespace zorvane::processing
