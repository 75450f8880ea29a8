#include "src/pdf_worker/warm_helper.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/processing/pdf_helper_protocol.h"
#include "src/util/descriptor_passing.h"
#include "src/util/memory_pages.h"

namespace zorvane::pdf_worker {
namespace {

namespace protocol = processing::pdf_helper_protocol;

constexpr int control = STDIN_FILENO;

// The warm helper's name, its jobs' names and the name of the process made ready for the
// next job (at most 15 characters), so that they are told apart in a process list.
constexpr const char* warm_name = "zorvane-pdf-wm";
constexpr const char* job_name = "zorvane-pdf";
constexpr const char* ready_name = "zorvane-pdf-rdy";

// The heap a ready process maps ahead for its job (the helper never trims its heap, so
// what is freed stays mapped).
constexpr std::size_t first_heap = std::size_t{4} << 20;

struct Received {
    protocol::WarmJob job;
    int input = -1;
    int output = -1;
    // The stored document the job reads, or -1.
    int document = -1;

    void close_all() const {
        for (const int descriptor : {input, output, document}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
};

// One job request from `socket`: > 0 when read whole with its two or three descriptors, 0 at
// the end, < 0 when the message was malformed (its descriptors are closed) or reading failed.
int receive(int socket, Received& received) {
    iovec part{&received.job, sizeof received.job};
    alignas(cmsghdr) char space[CMSG_SPACE(3 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    ssize_t count = 0;
    do {
        count = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return count == 0 ? 0 : -2;
    }
    int descriptors[3] = {-1, -1, -1};
    std::size_t found = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t bytes = header->cmsg_len - CMSG_LEN(0);
            for (std::size_t index = 0; index < bytes / sizeof(int); ++index) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + index * sizeof(int),
                            sizeof descriptor);
                if (found < 3) {
                    descriptors[found] = descriptor;
                } else {
                    ::close(descriptor);
                }
                ++found;
            }
        }
    }
    const bool whole = static_cast<std::size_t>(count) == sizeof received.job &&
                       (found == 2 || found == 3) &&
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
    received.document = descriptors[2];
    return 1;
}

bool tell_program(const protocol::WarmJobStarted& message) {
    ssize_t count = 0;
    do {
        count = send(control, &message, sizeof message, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof message);
}

bool answer(std::int64_t process, std::uint64_t number) {
    return tell_program({.process = process, .kind = protocol::job_answer, .job = number});
}

// Hands a job and its descriptors to the process made ready for it, which confirms that it
// took them; false when that process has gone or went before it confirmed (the job is then
// still the warm helper's to start).
bool hand_over(int link, const Received& received) {
    const int descriptors[3] = {received.input, received.output, received.document};
    if (!util::send_with_descriptors(
            link, &received.job, sizeof received.job,
            std::span<const int>(descriptors, received.document >= 0 ? 3 : 2))) {
        return false;
    }
    char taken = 0;
    ssize_t count = 0;
    do {
        count = recv(link, &taken, 1, 0);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

// The job's own process: it answers the program with its own id first, so the program
// knows (and waits for) it even when the warm helper dies right after starting it; then its
// name, its descriptors, its limits, death with the program; then the job.
[[noreturn]] void run_job(const Received& received, pid_t program, int (*job)(),
                          const WarmHooks& hooks) {
    if (hooks.before_telling != nullptr) {
        const WarmJobSeen seen{received.job.processor_seconds};
        hooks.before_telling(&seen);
    }
    if (!answer(getpid(), received.job.number)) {
        _exit(126);
    }
    prctl(PR_SET_NAME, job_name);
    // The received descriptors are above the standard three, so none is overwritten before
    // it is moved; the document last, as the input or output may have been given number 3.
    if (dup2(received.input, STDIN_FILENO) < 0 || dup2(received.output, STDOUT_FILENO) < 0 ||
        (received.document >= 0 && dup2(received.document, protocol::document_descriptor) < 0)) {
        _exit(126);
    }
    // Nothing of the warm process's (its socket to the program) reaches the job.
    const int first_closed = received.document >= 0 ? protocol::document_descriptor + 1 : 3;
    if (syscall(SYS_close_range, static_cast<unsigned>(first_closed), ~0U, 0U) != 0) {
        for (int fd = first_closed; fd < 65536; ++fd) {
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

// Maps the first stretch of heap a job uses, so that the job does not pay one page fault
// per page of it (freed, it stays with the process: the helper never trims its heap).
void map_heap_ahead() {
    void* heap = std::malloc(first_heap);
    if (heap != nullptr) {
        util::map_pages_now(heap, first_heap);
        std::free(heap);
    }
}

// The process made ready for the next job, the program's child like every job's process:
// it announces itself to the program (which ends and waits for it if it never gets a job),
// ends with the program, maps its heap ahead, then waits on `link` for its one job; it ends
// when the warm helper ends without handing it one.
[[noreturn]] void wait_for_job(int link, pid_t program, int (*job)(), const WarmHooks& hooks) {
    if (hooks.before_telling != nullptr) {
        hooks.before_telling(nullptr);
    }
    if (!tell_program({.process = getpid(), .kind = protocol::ready})) {
        _exit(126);
    }
    prctl(PR_SET_NAME, ready_name);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != program) {
        _exit(126);
    }
    map_heap_ahead();
    Received received;
    const char taken = 1;
    if (receive(link, received) <= 0 || send(link, &taken, 1, MSG_NOSIGNAL) != 1) {
        _exit(0);
    }
    run_job(received, program, job, hooks);
}

// The process made ready for the next job, as the warm helper holds it.
struct Ready {
    int link = -1;  // -1: none
    pid_t process = 0;
};

// Makes the process for the next job and names it to the program (which then learns of it
// even when it is killed before it can announce itself), or none when it could not be made
// (the next job's process is then started when the job comes).
Ready make_ready(pid_t program, int (*job)(), const WarmHooks& hooks) {
    int link[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0) {
        return {};
    }
    const long process = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, nullptr, nullptr, 0);
    if (process == 0) {
        ::close(link[0]);
        wait_for_job(link[1], program, job, hooks);
    }
    ::close(link[1]);
    if (process < 0) {
        ::close(link[0]);
        return {};
    }
    // A program that has gone shows at the next receive.
    (void)tell_program({.process = process, .kind = protocol::ready});
    return {link[0], static_cast<pid_t>(process)};
}

}  // namespace

int serve_warm_jobs(int (*job)(), const WarmHooks& hooks) {
    // The program started this process; every job's process becomes the program's child.
    const pid_t program = getppid();
    prctl(PR_SET_NAME, warm_name);
    Ready ready;  // the process made for the next job
    while (true) {
        if (ready.link < 0) {
            ready = make_ready(program, job, hooks);
        }
        Received received;
        const int got = receive(control, received);
        if (got == 0) {
            return 0;
        }
        if (got == -2) {
            return 1;
        }
        if (got < 0) {
            if (!answer(-EINVAL, 0)) {
                return 1;
            }
            continue;
        }
        const std::uint64_t number = received.job.number;
        long process = 0;
        if (ready.link >= 0 && hand_over(ready.link, received)) {
            process = ready.process;
        }
        if (ready.link >= 0) {
            ::close(ready.link);
            ready = Ready{};
        }
        int start_error = 0;
        if (process == 0) {
            // No process was ready (it could not be made, or it has gone): one is started
            // now. A process like fork's, but the program's child rather than this one's.
            process = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, nullptr, nullptr, 0);
            if (process == 0) {
                run_job(received, program, job, hooks);
            }
            start_error = errno;
        }
        received.close_all();
        if (process > 0) {
            // Named at once, so that the program waits for it even if it is killed before
            // it answers.
            (void)tell_program({.process = process, .kind = protocol::job_process, .job = number});
            if (hooks.after_start != nullptr) {
                hooks.after_start(WarmJobSeen{received.job.processor_seconds});
            }
            continue;
        }
        if (!answer(-start_error, number)) {
            return 1;
        }
    }
}

}  // namespace zorvane::pdf_worker
