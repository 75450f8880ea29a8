/*
 * Runs one helper process for a job and returns the bytes it wrote, or a failure with its kind and
 * reason. run_job prepares the request, starts the helper, closes its own copies of the child's
 * ends, and then polls input, output and exit in one loop until the answer has ended and the child
 * has exited, or a limit is passed. Afterwards it kills if needed, unregisters, reaps and judges,
 * in that order. The jobs object is shared with whichever thread stops the program, so it is asked
 * again at several points, and a failure during a stop is reported as "stopped".
 */
#include "src/processing/pdf_helper_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/processing/pdf_helper_protocol.h"
#include "src/processing/pdf_helper_start.h"
#include "src/processing/pdf_helper_warm.h"
#include "src/util/file_descriptor.h"

namespace zorvane::processing {
namespace {

using Clock = std::chrono::steady_clock;

// Gives 2000 ms as "2 s", 1500 ms as "1.5 s" and 2050 ms as "2.05 s". Whole seconds return early,
// so the fraction always holds a digit other than zero and the loop that strips zeros ends before
// the text is empty.
std::string seconds_text(std::chrono::milliseconds duration) {
    const auto milliseconds = duration.count();
    if (milliseconds % 1000 == 0) {
        return std::to_string(milliseconds / 1000) + " s";
    }
    std::string fraction = std::to_string(milliseconds % 1000);
    // Pads to three digits: the 50 of 2050 ms must become "050", or the result would read 2.5 s.
    fraction = std::string(3 - fraction.size(), '0') + fraction;
    while (fraction.back() == '0') {
        fraction.pop_back();
    }
    return std::to_string(milliseconds / 1000) + "." + fraction + " s";
}

// Rounds down to whole mebibytes: 1572864 bytes give "1 MiB".
std::string mebibytes_text(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// Signal 0 means that no signal is reported; only the crash verdict in judge_exit passes one.
PdfHelperFailure failure(PdfHelperFailureKind kind, std::string reason, int signal = 0) {
    return {kind, signal, std::move(reason)};
}

// Starts the helper for one job on the child's ends of its sockets: from the jobs' warm
// helper when the settings name jobs, else a helper process of its own.
std::expected<pid_t, PdfHelperFailure> start_helper(const PdfHelperSettings& settings,
                                                    const std::string& program, int input,
                                                    int output, int document) {
    const auto could_not_start = [](const std::string& why) {
        return failure(PdfHelperFailureKind::could_not_start,
                       "the PDF reader could not be started: " + why);
    };
    // With jobs, the process comes from a warm helper kept per program path, which is why the path
    // is the key here. A null helper means exactly that stopping has begun.
    if (settings.jobs != nullptr) {
        WarmPdfHelper* warm = settings.jobs->warm_helper(program);
        if (warm == nullptr) {
            return std::unexpected(failure(PdfHelperFailureKind::program_stopping, "stopped"));
        }
        // stop() closes the warm helpers, possibly between the lookup above and this call. A
        // failed start is therefore checked against stopping() before it is reported as a start
        // error.
        auto started = warm->start_job(input, output, document, settings.limits);
        if (!started) {
            return std::unexpected(
                settings.jobs->stopping()
                    ? failure(PdfHelperFailureKind::program_stopping, "stopped")
                    : could_not_start(started.error()));
        }
        return *started;
    }
    // Everything the child needs is built before the fork. In a program with several threads the
    // child may call only async-signal-safe functions until it executes another program, so it
    // must not allocate. The vector gives the writable, zero-terminated text that argv asks for,
    // and the empty envp passes none of this program's environment on.
    std::vector<char> program_text(program.begin(), program.end());
    program_text.push_back('\0');
    char* const argv[] = {program_text.data(), nullptr};
    char* const envp[] = {nullptr};
    HelperStart start;
    start.program = program_text.data();
    start.argv = argv;
    start.envp = envp;
    start.input = input;
    start.output = output;
    start.document = document;
    // Taken before the fork, since in the child getpid() would give the child's own id.
    start.parent = getpid();
    start.processor_seconds = static_cast<rlim_t>(settings.limits.processor_time.count());
    start.address_space = static_cast<rlim_t>(settings.limits.address_space);
    const pid_t child = fork();
    if (child < 0) {
        return std::unexpected(could_not_start(std::strerror(errno)));
    }
    if (child == 0) {
        run_helper_child(start);
    }
    return child;
}

// The request line and the PDF in a sealed memory file, to be the job's standard input: the
// helper maps its pages rather than copying them out of a socket into fresh memory of its
// own, which on a virtual machine cost more than a tenth of a long document's job. Positioned
// at its start, as the helper may also read it. Invalid when the system cannot make one (the
// request is then sent through a socket).
util::FileDescriptor request_file(std::string_view line, std::string_view pdf) {
    // MFD_ALLOW_SEALING is needed for the seals added below; without it the kernel refuses them.
    util::FileDescriptor file(static_cast<int>(
        syscall(SYS_memfd_create, "zorvane-pdf-request", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (file.get() < 0) {
        return file;
    }
    // A write may take only part of what it is given, so each part is shortened by what was
    // written until nothing is left. On an error other than an interruption the half-filled file
    // is dropped, and the invalid descriptor returned sends the caller to the socket.
    for (std::string_view part : {line, pdf}) {
        while (!part.empty()) {
            const ssize_t written = ::write(file.get(), part.data(), part.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return util::FileDescriptor();
            }
            part.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The helper may not change what it was given.
    if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
            0 ||
        lseek(file.get(), 0, SEEK_SET) != 0) {
        // A file that cannot be sealed or rewound is not used. After the writes its offset stands
        // at the end, and the helper shares that offset, so reading without the rewind would give
        // nothing.
        return util::FileDescriptor();
    }
    return file;
}

// The helper as it ended: a failure, or nothing when it exited 0.
std::expected<void, PdfHelperFailure> judge_exit(int status, const rusage& usage,
                                                 const PdfHelperLimits& limits) {
    const auto used = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    const PdfHelperFailure processor_limit =
        failure(PdfHelperFailureKind::time_limit,
                "the PDF reader ran past its " + std::to_string(limits.processor_time.count()) +
                    " s processor time limit");
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // SIGXCPU comes from the soft processor limit and SIGKILL from the hard one. SIGKILL has
        // other senders too, such as the kernel when memory runs out, so it counts as the time
        // limit only if the time was really used. One sent by PdfHelperJobs::stop() also lands
        // here, and run_job then replaces the verdict with "stopped".
        if (signal == SIGXCPU || (signal == SIGKILL && used >= limits.processor_time)) {
            return std::unexpected(processor_limit);
        }
        return std::unexpected(failure(PdfHelperFailureKind::crashed,
                                       "the PDF reader crashed (signal " + std::to_string(signal) +
                                           ")",
                                       signal));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
        return {};
    }
    if (code == pdf_helper_protocol::exit_out_of_memory) {
        return std::unexpected(failure(PdfHelperFailureKind::memory_limit,
                                       "the PDF reader ran past its " +
                                           mebibytes_text(limits.address_space) + " memory limit"));
    }
    if (code == pdf_helper_protocol::exit_no_sandbox) {
        return std::unexpected(failure(PdfHelperFailureKind::could_not_start,
                                       "the PDF reader could not enter its sandbox"));
    }
    // By shell convention, 126 is a program that cannot be executed and 127 one that was not
    // found.
    if (code == 126 || code == 127) {
        return std::unexpected(failure(PdfHelperFailureKind::could_not_start,
                                       "the PDF reader could not be started"));
    }
    return std::unexpected(failure(PdfHelperFailureKind::stopped,
                                   "the PDF reader stopped with exit status " + std::to_string(code)));
}

}  // namespace

// The helper is looked for beside the running executable. The /proc link gives that place whatever
// the working directory or the search path is.
PdfHelperSettings default_pdf_helper_settings() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return {self.parent_path() / "zorvane-pdf", PdfHelperLimits{}, &program_pdf_helper_jobs()};
}

namespace {

// One job on the PDF's bytes `pdf`, or on the stored document open as `document` (>= 0;
// `pdf` empty then).
std::expected<std::string, PdfHelperFailure> run_job(const PdfHelperSettings& settings,
                                                     std::string_view request_line,
                                                     std::string_view pdf, int document) {
    const PdfHelperLimits& limits = settings.limits;
    const PdfHelperFailure stopping = failure(PdfHelperFailureKind::program_stopping, "stopped");
    // Spares the work below when a stop has already begun. It is not enough alone, as a stop may
    // come at any later moment; add() catches the one that comes during the start.
    if (settings.jobs != nullptr && settings.jobs->stopping()) {
        return std::unexpected(stopping);
    }
    // Absolute, since the child changes to "/" before it starts the program.
    std::error_code absolute_error;
    const std::string program = std::filesystem::absolute(settings.program, absolute_error).string();
    // Checked before anything is created, because here the reason can still name the path; a
    // failure in the child would show only as an exit status.
    if (::access(program.c_str(), X_OK) != 0) {
        return std::unexpected(failure(PdfHelperFailureKind::could_not_start,
                                       "the PDF reader could not be started: " + program + ": " +
                                           std::strerror(errno)));
    }
    // The newline marks where the request ends and the PDF's bytes begin. For a stored document
    // `pdf` is empty and the line is the whole input.
    const std::string line = std::string(request_line) + "\n";
    // Sockets rather than pipes: sending to a helper that has gone gives EPIPE without a
    // SIGPIPE for the whole program (MSG_NOSIGNAL). The request goes through a socket only
    // when no memory file could hold it.
    std::array<util::FileDescriptor, 2> input;
    std::array<util::FileDescriptor, 2> output;
    // Index 1 is the child's end and index 0 the parent's, for input and output alike. With a
    // memory file input[0] stays invalid, and that is how the loop below knows there is nothing to
    // send.
    input[1] = request_file(line, pdf);
    for (auto* ends : {&input, &output}) {
        if (ends == &input && input[1].get() >= 0) {
            continue;
        }
        int pair[2];
        // SOCK_CLOEXEC keeps these ends out of programs started by other threads. A stray copy of
        // the output's child end would hold the answer open after the helper has gone.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return std::unexpected(failure(PdfHelperFailureKind::could_not_start,
                                           std::string("the PDF reader could not be started: ") +
                                               std::strerror(errno)));
        }
        (*ends)[0] = util::FileDescriptor(pair[0]);
        (*ends)[1] = util::FileDescriptor(pair[1]);
    }

    // Taken before the start, so the time spent starting the helper counts towards the wall time.
    const auto started = Clock::now();
    const auto start = start_helper(settings, program, input[1].get(), output[1].get(), document);
    if (!start) {
        return std::unexpected(start.error());
    }
    const pid_t child = *start;
    // A stop that came while the helper was starting ends it here.
    const bool registered = settings.jobs != nullptr && settings.jobs->add(child);
    // stop() kills only registered helpers, so one refused by add() has to be killed here. The job
    // still goes on through the loop, which sees the exit, and the child is reaped as usual. Both
    // conditions are needed, since `registered` is also false when there are no jobs.
    if (settings.jobs != nullptr && !registered) {
        kill(child, SIGKILL);
    }
    // The parent's copies of the child's ends must go now. While output[1] stayed open here, recv
    // would never report the end of the answer.
    input[1] = util::FileDescriptor();
    output[1] = util::FileDescriptor();
    // A process descriptor becomes readable when the child exits, so one poll can watch it beside
    // the sockets. Where the kernel has no such call the descriptor is invalid, and the loop asks
    // waitid instead.
    util::FileDescriptor exit_watch(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    if (input[0].get() >= 0) {
        fcntl(input[0].get(), F_SETFL, O_NONBLOCK);
    }
    // One thread both sends and receives, so neither call may block: a blocked send to a helper
    // that is itself blocked writing its answer would hold both until the limit.
    fcntl(output[0].get(), F_SETFL, O_NONBLOCK);

    std::string_view unsent_line = line;
    std::string_view unsent_pdf = pdf;
    std::string answer;
    bool answer_ended = false;
    bool exited = false;
    std::optional<PdfHelperFailure> stop;  // why the parent ended the job early
    const auto deadline = started + limits.wall_time;
    char buffer[65536];

    // Both are awaited because either can come first: a helper may close its output and run on, or
    // exit while the end of its answer still waits in the socket. Leaving at the exit could cut
    // the answer short.
    while (!(answer_ended && exited) && !stop) {
        // Rounded up, so the limit never ends a job before its full time has passed.
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            stop = failure(PdfHelperFailureKind::time_limit,
                           "the PDF reader ran past its " + seconds_text(limits.wall_time) +
                               " time limit");
            break;
        }
        std::array<pollfd, 3> watched{};
        std::size_t count = 0;
        const bool sending = input[0].get() >= 0;
        if (sending) {
            watched[count++] = {input[0].get(), POLLOUT, 0};
        }
        if (!answer_ended) {
            watched[count++] = {output[0].get(), POLLIN, 0};
        }
        if (!exited && exit_watch.get() >= 0) {
            watched[count++] = {exit_watch.get(), POLLIN, 0};
        }
        // Without a process descriptor, look at the child at least every 50 ms.
        const int wait_ms = static_cast<int>(
            exit_watch.get() >= 0 ? std::min<long long>(remaining.count(), 1000)
                                  : std::min<long long>(remaining.count(), 50));
        // After an interruption the entries still hold the zero revents they were made with, so
        // the loop below passes over them and the next round works out the remaining time afresh.
        if (poll(watched.data(), count, wait_ms) < 0 && errno != EINTR) {
            stop = failure(PdfHelperFailureKind::crashed,
                           std::string("the PDF reader could not be watched: ") + std::strerror(errno));
            break;
        }
        for (std::size_t index = 0; index < count; ++index) {
            const pollfd& entry = watched[index];
            // Hang-ups and errors are reported here too, though only POLLIN or POLLOUT was asked
            // for; the send or recv below then finds out which it is.
            if (entry.revents == 0) {
                continue;
            }
            if (entry.fd == input[0].get()) {
                // The PDF's bytes start only once the whole request line has gone, even if the
                // line took several sends.
                std::string_view& part = unsent_line.empty() ? unsent_pdf : unsent_line;
                const ssize_t sent =
                    part.empty() ? 0 : send(entry.fd, part.data(), part.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    part.remove_prefix(static_cast<std::size_t>(sent));
                } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                    input[0] = util::FileDescriptor();  // the helper stopped reading; its exit tells why
                }
                // Closing the socket tells the helper that the request is complete: it reads an
                // end of file after the last byte.
                if (input[0].get() >= 0 && unsent_line.empty() && unsent_pdf.empty()) {
                    input[0] = util::FileDescriptor();
                }
            } else if (entry.fd == output[0].get()) {
                const ssize_t received = recv(entry.fd, buffer, sizeof buffer, 0);
                // Zero means the helper closed its end. A real error ends the answer as well, and
                // the exit status then decides what became of the job; EAGAIN and EINTR only mean
                // trying again.
                if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
                    answer_ended = true;
                } else if (received > 0) {
                    // Tested before appending, so the answer never grows past the limit, while one
                    // of exactly that size is allowed. The break leaves only the inner loop;
                    // `stop` ends the outer one.
                    if (answer.size() + static_cast<std::size_t>(received) > limits.output) {
                        stop = failure(PdfHelperFailureKind::output_limit,
                                       "the PDF reader's answer ran past its " +
                                           mebibytes_text(limits.output) + " limit");
                        break;
                    }
                    answer.append(buffer, static_cast<std::size_t>(received));
                }
            } else {
                exited = true;
            }
        }
        // WNOWAIT leaves the child to be reaped by wait4 below, which still needs its status and
        // usage. With WNOHANG waitid also succeeds when nothing has ended, and si_pid then stays
        // 0, hence the comparison.
        if (exit_watch.get() < 0 && !exited) {
            siginfo_t info{};
            exited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     info.si_pid == child;
        }
    }
    // Kill, unregister and reap must keep this order. Until wait4 returns, the id belongs to this
    // child even if it is dead, so neither this kill nor a stop() from another thread can reach a
    // different process.
    if (stop) {
        kill(child, SIGKILL);
    }
    if (registered) {
        settings.jobs->remove(child);
    }
    int status = 0;
    rusage usage{};
    // wait4 also gives the processor time of this one child, which judge_exit needs. It can block
    // only briefly, as the child has exited by now or has been sent SIGKILL.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Whatever went wrong while the program was stopping is the stop's doing.
    const bool program_stopping = settings.jobs != nullptr && settings.jobs->stopping();
    // The parent's own reason goes first: after the SIGKILL above, the status alone would read as
    // a crash with signal 9.
    if (stop) {
        return std::unexpected(program_stopping ? stopping : *stop);
    }
    // Only failures are replaced by "stopped"; a helper that exited with 0 just as a stop came
    // still has its answer returned.
    if (auto ended = judge_exit(status, usage, limits); !ended) {
        return std::unexpected(program_stopping ? stopping : ended.error());
    }
    return answer;
}

}  // namespace

// The -1 says that there is no stored document and that the PDF's bytes follow the request line.
std::expected<std::string, PdfHelperFailure> run_pdf_helper(const PdfHelperSettings& settings,
                                                            std::string_view request_line,
                                                            std::string_view pdf) {
    return run_job(settings, request_line, pdf, -1);
}

// Only the request line goes through the input; the helper receives the document as a descriptor,
// which the caller keeps and closes.
std::expected<std::string, PdfHelperFailure> run_pdf_helper_on_file(
    const PdfHelperSettings& settings, std::string_view request_line, int pdf_file) {
    return run_job(settings, request_line, {}, pdf_file);
}

}  // namespace zorvane::processing
