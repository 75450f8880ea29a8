#include "src/pdf_worker/warm_helper.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/processing/pdf_helper_protocol.h"

namespace zorvane::pdf_worker {
namespace {

namespace protocol = processing::pdf_helper_protocol;

constexpr int control = STDIN_FILENO;

// The warm helper's name and its jobs' names (at most 15 characters), so that the jobs are
// told from the warm helper in a process list.
constexpr const char* warm_name = "zorvane-pdf-wm";
constexpr const char* job_name = "zorvane-pdf";

struct Received {
    protocol::WarmJob job;
    int input = -1;
    int output = -1;
};

// One job request: > 0 when read whole with its two descriptors, 0 at the end, < 0 when
// the message was malformed (its descriptors are closed) or reading failed.
int receive(Received& received) {
    iovec part{&received.job, sizeof received.job};
    alignas(cmsghdr) char space[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t count = 0;
    do {
        count = recvmsg(control, &message, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return count == 0 ? 0 : -2;
    }
    int descriptors[2] = {-1, -1};
    std::size_t found = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t bytes = header->cmsg_len - CMSG_LEN(0);
            for (std::size_t index = 0; index < bytes / sizeof(int); ++index) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + index * sizeof(int),
                            sizeof descriptor);
                if (found < 2) {
                    descriptors[found] = descriptor;
                } else {
                    ::close(descriptor);
                }
                ++found;
            }
        }
    }
    const bool whole = static_cast<std::size_t>(count) == sizeof received.job && found == 2 &&
                       (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    if (!whole) {
        for (const int descriptor : descriptors) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
        return -1;
    }
    received.input = descriptors[0];
    received.output = descriptors[1];
    return 1;
}

bool answer(std::int64_t process) {
    const protocol::WarmJobStarted started{process};
    ssize_t count = 0;
    do {
        count = send(control, &started, sizeof started, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof started);
}

// The job's own process: it answers the program with its own id first, so the program
// knows (and waits for) it even when the warm helper dies right after starting it; then its
// name, its descriptors, its limits, death with the program; then the job.
[[noreturn]] void run_job(const Received& received, pid_t program, int (*job)()) {
    if (!answer(getpid())) {
        _exit(126);
    }
    prctl(PR_SET_NAME, job_name);
    if (dup2(received.input, STDIN_FILENO) < 0 || dup2(received.output, STDOUT_FILENO) < 0) {
        _exit(126);
    }
    // Nothing of the warm process's (its socket to the program) reaches the job.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 65536; ++fd) {
            ::close(fd);
        }
    }
    const rlimit processor{received.job.processor_seconds, received.job.processor_seconds + 1};
    if (setrlimit(RLIMIT_CPU, &processor) != 0) {
        _exit(126);
    }
    if (received.job.address_space != 0) {
        const rlimit memory{received.job.address_space, received.job.address_space};
        if (setrlimit(RLIMIT_AS, &memory) != 0) {
            _exit(126);
        }
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != program) {
        _exit(126);
    }
    _exit(job());
}

}  // namespace

int serve_warm_jobs(int (*job)(), void (*after_start)(const WarmJobSeen&)) {
    // The program started this process; every job's process becomes the program's child.
    const pid_t program = getppid();
    prctl(PR_SET_NAME, warm_name);
    while (true) {
        Received received;
        const int got = receive(received);
        if (got == 0) {
            return 0;
        }
        if (got == -2) {
            return 1;
        }
        if (got < 0) {
            if (!answer(-EINVAL)) {
                return 1;
            }
            continue;
        }
        // A process like fork's, but the program's child rather than this one's.
        const long process = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, nullptr, nullptr, 0);
        if (process == 0) {
            run_job(received, program, job);
        }
        const int start_error = errno;
        ::close(received.input);
        ::close(received.output);
        if (process > 0) {
            if (after_start != nullptr) {
                after_start(WarmJobSeen{received.job.processor_seconds});
            }
            continue;  // the job's process answers itself
        }
        if (!answer(-start_error)) {
            return 1;
        }
    }
}

}  // namespace zorvane::pdf_worker
