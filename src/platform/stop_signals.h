// Stopping the long-running modes (the window, `zorvane serve`) cleanly on SIGINT and
// SIGTERM. The signal handler only writes the signal's number into a pipe; a thread of the
// watcher reads it and calls `on_stop`, which ends the mode's loop the ordinary way (the
// server stops and frees its port, the window's main loop quits), so the program unwinds
// and exits 0.
//
// A handler rather than blocking the signals: whichever thread the kernel picks (also one
// a library started before main, with its own signal mask) runs the handler, and child
// processes (the restarted program, a file manager) start with the default dispositions
// and an unblocked mask, because exec resets handled signals and nothing was blocked.
//
// One watcher at a time per process. Before `start` and after the watcher is destroyed the
// signals have their default action again.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zorvane::platform {

class StopSignalWatcher {
  public:
    // Called on the watcher's own thread for every SIGINT or SIGTERM, with its number; a
    // second signal while the program is already stopping calls it again.
    using OnStop = std::function<void(int signal_number)>;

    [[nodiscard]] static std::expected<std::unique_ptr<StopSignalWatcher>, std::string> start(
        OnStop on_stop);

    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;
    // Restores the default actions, then ends and joins the thread.
    ~StopSignalWatcher();

  private:
    StopSignalWatcher(int read_end, int write_end, OnStop on_stop);
    void watch();

    int read_end_;
    int write_end_;
    OnStop on_stop_;
    std::jthread thread_;
};

}  // namespace zorvane::platform
