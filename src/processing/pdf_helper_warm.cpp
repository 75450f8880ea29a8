#include "src/processing/pdf_helper_warm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/processing/pdf_helper_process.h"
#include "src/processing/pdf_helper_protocol.h"
#include "src/processing/pdf_helper_start.h"
#include "src/util/descriptor_passing.h"

namespace zorvane::processing {
namespace {

namespace protocol = pdf_helper_protocol;

// The warm helper answers a job at once (a process is ready or one clone); a helper silent
// this long is stuck.
constexpr std::chrono::milliseconds answer_wait{10'000};

// How long an ended warm helper's ready processes are given to say who they are.
constexpr std::chrono::milliseconds ready_processes_wait{1000};

// What is left until `until`, for poll: rounded up, never below 0.
int milliseconds_until(std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

std::string error_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Sends one job with its descriptors (the document's only when there is one); false when
// the warm helper has gone (nothing sent).
bool send_job(int control, const protocol::WarmJob& job, int input, int output, int document) {
    const int descriptors[3] = {input, output, document};
    return util::send_with_descriptors(control, &job, sizeof job,
                                       std::span<const int>(descriptors, document >= 0 ? 3 : 2));
}

// Why no message came: every process holding the other end has closed it (what they sent
// before is read first), or none came in time.
enum class Silence { closed, timed_out };

// The next message from the warm helper or a process it made, waiting at most `wait_ms`.
std::expected<protocol::WarmJobStarted, Silence> receive_message(int control, int wait_ms) {
    pollfd watched{control, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return std::unexpected(Silence::timed_out);
    }
    protocol::WarmJobStarted message;
    ssize_t count = 0;
    do {
        count = recv(control, &message, sizeof message, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count == 0) {
        return std::unexpected(Silence::closed);
    }
    if (count != static_cast<ssize_t>(sizeof message)) {
        return std::unexpected(Silence::timed_out);
    }
    return message;
}

}  // namespace

WarmPdfHelper::WarmPdfHelper(std::string program) : program_(std::move(program)) {}

WarmPdfHelper::~WarmPdfHelper() {
    close();
    {
        const std::lock_guard guard(launcher_lock_);
        launcher_quit_ = true;
    }
    launcher_wake_.notify_all();
    if (launcher_.joinable()) {
        launcher_.join();
    }
}

void WarmPdfHelper::close() {
    const std::lock_guard guard(lock_);
    closed_ = true;
    end_process();
}

void WarmPdfHelper::note_ready(pid_t process) {
    if (process > 0 && std::ranges::find(ready_, process) == ready_.end()) {
        ready_.push_back(process);
    }
}

void WarmPdfHelper::wait_for_ended_ready() {
    std::erase_if(ready_, [](pid_t made) {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(made), &info, WEXITED | WNOHANG) == 0 &&
               info.si_pid == made;
    });
}

void WarmPdfHelper::end_process() {
    if (process_ > 0) {
        ::kill(process_, SIGKILL);
        while (waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
        }
        process_ = 0;
    }
    // The processes it made ready end as they see it gone; the warm helper or each itself has
    // said who it is, and none is waited for by anything else. A job's process named after
    // its start was given up is ended too; one whose job went to its caller is not ours.
    if (control_.get() >= 0) {
        const auto until = std::chrono::steady_clock::now() + ready_processes_wait;
        while (const auto message = receive_message(control_.get(), milliseconds_until(until))) {
            if (message->kind == protocol::ready || message->job > handed_through_) {
                note_ready(static_cast<pid_t>(message->process));
            }
        }
    }
    for (const pid_t made : ready_) {
        ::kill(made, SIGKILL);
        while (waitpid(made, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ready_.clear();
    control_ = util::FileDescriptor();
    exit_watch_ = util::FileDescriptor();
}

bool WarmPdfHelper::process_ended() const {
    if (process_ <= 0 || control_.get() < 0) {
        return true;
    }
    if (exit_watch_.get() < 0) {
        return false;  // no process descriptor: a failed send tells
    }
    pollfd watched{exit_watch_.get(), POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

bool WarmPdfHelper::on_launcher_thread(std::function<void()> task) {
    std::unique_lock guard(launcher_lock_);
    if (!launcher_.joinable()) {
        try {
            launcher_ = std::thread([this] {
                std::unique_lock own(launcher_lock_);
                while (true) {
                    launcher_wake_.wait(own, [this] { return launcher_quit_ || launcher_task_; });
                    if (!launcher_task_) {
                        return;
                    }
                    launcher_task_();
                    launcher_task_ = nullptr;
                    launcher_wake_.notify_all();
                }
            });
        } catch (const std::system_error&) {
            return false;  // the task does not run: the caller fails its job
        }
    }
    launcher_task_ = std::move(task);
    launcher_wake_.notify_all();
    launcher_wake_.wait(guard, [this] { return !launcher_task_; });
    return true;
}

std::expected<void, std::string> WarmPdfHelper::launch() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return std::unexpected(error_text("socketpair", errno));
    }
    util::FileDescriptor ours(pair[0]);
    util::FileDescriptor theirs(pair[1]);
    std::vector<char> program_text(program_.begin(), program_.end());
    program_text.push_back('\0');
    std::string argument(protocol::warm_argument);
    char* const argv[] = {program_text.data(), argument.data(), nullptr};
    char* const envp[] = {nullptr};
    HelperStart start;
    start.program = program_text.data();
    start.argv = argv;
    start.envp = envp;
    start.input = theirs.get();
    start.parent = getpid();
    pid_t process = -1;
    int start_error = 0;
    const bool ran = on_launcher_thread([&] {
        process = fork();
        start_error = errno;
        if (process == 0) {
            run_helper_child(start);
        }
    });
    if (!ran) {
        return std::unexpected(std::string("cannot start the helper's launching thread"));
    }
    if (process < 0) {
        return std::unexpected(error_text("fork", start_error));
    }
    process_ = process;
    control_ = std::move(ours);
    exit_watch_ = util::FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, process, 0)));
    return {};
}

std::expected<pid_t, std::string> WarmPdfHelper::start_job(int input, int output, int document,
                                                           const PdfHelperLimits& limits) {
    const std::lock_guard guard(lock_);
    const protocol::WarmJob job{static_cast<std::uint64_t>(limits.processor_time.count()),
                                limits.address_space, ++jobs_sent_};
    // A warm helper that has ended is started again once; a fresh one that cannot take the
    // job is a failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (closed_) {
            return std::unexpected("stopped");
        }
        if (process_ended()) {
            end_process();
            if (auto launched = launch(); !launched) {
                return std::unexpected(launched.error());
            }
        }
        if (!send_job(control_.get(), job, input, output, document)) {
            end_process();
            continue;
        }
        // Sent: the job may have started even when no answer comes, so it is not sent again.
        // Processes made ready for later jobs are named on the way, and messages about
        // earlier jobs, whose processes went to their callers, are passed over.
        // A warm helper that was ending as the job went (its end not yet seen above) closes
        // its end with no word about the job: nothing started it, and a fresh one takes it.
        const auto until = std::chrono::steady_clock::now() + answer_wait;
        bool ended_unstarted = false;
        while (!ended_unstarted) {
            const auto message = receive_message(control_.get(), milliseconds_until(until));
            if (!message) {
                end_process();
                if (message.error() == Silence::closed) {
                    ended_unstarted = true;
                    continue;
                }
                return std::unexpected("the warm PDF reader did not answer");
            }
            if (message->kind == protocol::ready) {
                note_ready(static_cast<pid_t>(message->process));
                continue;
            }
            if (message->process <= 0) {
                wait_for_ended_ready();
                return std::unexpected(error_text("clone", static_cast<int>(-message->process)));
            }
            if (message->job != job.number) {
                continue;
            }
            // The job's process, named by the warm helper or by itself, whichever came first:
            // run_pdf_helper waits for it from here, even if it has already ended. A process
            // made ready that has ended since is waited for now.
            const auto process = static_cast<pid_t>(message->process);
            std::erase(ready_, process);
            handed_through_ = job.number;
            wait_for_ended_ready();
            return process;
        }
    }
    return std::unexpected("the warm PDF reader ended before it took the job");
}

}  // namespace zorvane::processing
