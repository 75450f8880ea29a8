#include "src/platform/stop_signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

constexpr std::array<int, 2> stop_signals{SIGINT, SIGTERM};
// Written by the destructor: not a signal number, so it tells the thread to end.
constexpr unsigned char end_watching = 0;

// The pipe's write end for the handler; -1 while no watcher runs.
std::atomic<int> handler_pipe{-1};

extern "C" void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    const int pipe = handler_pipe.load();
    if (pipe >= 0) {
        const auto byte = static_cast<unsigned char>(signal_number);
        // A full pipe already holds a wake-up; nothing is lost by dropping this one.
        [[maybe_unused]] const auto written = ::write(pipe, &byte, 1);
    }
    errno = saved_errno;
}

void set_action(void (*action)(int)) {
    struct sigaction handling {};
    handling.sa_handler = action;
    sigemptyset(&handling.sa_mask);
    // Other threads' system calls continue rather than failing with EINTR.
    handling.sa_flags = SA_RESTART;
    for (const int signal_number : stop_signals) {
        ::sigaction(signal_number, &handling, nullptr);
    }
}

}  // namespace

std::expected<std::unique_ptr<StopSignalWatcher>, std::string> StopSignalWatcher::start(
    OnStop on_stop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected("cannot watch for stop signals: " + util::describe_errno(errno));
    }
    // Only the handler's end must never block; the thread waits on the read end.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    int expected_unset = -1;
    if (!handler_pipe.compare_exchange_strong(expected_unset, ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::unexpected(std::string("stop signals are already being watched"));
    }
    std::unique_ptr<StopSignalWatcher> watcher(
        new StopSignalWatcher(ends[0], ends[1], std::move(on_stop)));
    set_action(on_stop_signal);
    return watcher;
}

StopSignalWatcher::StopSignalWatcher(int read_end, int write_end, OnStop on_stop)
    : read_end_(read_end),
      write_end_(write_end),
      on_stop_(std::move(on_stop)),
      thread_([this] { watch(); }) {}

StopSignalWatcher::~StopSignalWatcher() {
    set_action(SIG_DFL);
    handler_pipe.store(-1);
    // A blocking write: the thread is reading, so the pipe drains.
    ::fcntl(write_end_, F_SETFL, 0);
    [[maybe_unused]] const auto written = ::write(write_end_, &end_watching, 1);
    thread_.join();
    ::close(read_end_);
    ::close(write_end_);
}

void StopSignalWatcher::watch() {
    for (;;) {
        unsigned char byte = end_watching;
        const auto got = ::read(read_end_, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == end_watching) {
            return;
        }
        on_stop_(byte);
    }
}

}  // namespace zorvane::platform
