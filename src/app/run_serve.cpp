// `zorvane serve`: the shell around the same set-up, behind the loopback HTTP bridge.
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <system_error>

#include "src/app/app_shell.h"
#include "src/app/run.h"
#include "src/app/setup_app.h"
#include "src/platform/asset_table.h"
#include "src/platform/serve_bridge.h"
#include "src/platform/stop_signals.h"
#include "src/processing/pdf_helper_jobs.h"

namespace zorvane::app {
namespace {

// The server a stop (a signal, the page's restart) is for. A stop that comes before the
// server exists is kept and applied when it is attached. Stopping also ends the running
// PDF helpers at once, so commands waiting on them end and the server can finish.
class StopTarget {
  public:
    void stop() {
        processing::program_pdf_helper_jobs().stop();
        const std::lock_guard guard(lock_);
        requested_ = true;
        if (server_ != nullptr) {
            server_->stop();
        }
    }
    void attach(platform::ServeBridge* server) {
        const std::lock_guard guard(lock_);
        server_ = server;
        if (server_ != nullptr && requested_) {
            server_->stop();
        }
    }

  private:
    std::mutex lock_;
    platform::ServeBridge* server_ = nullptr;
    bool requested_ = false;
};

}  // namespace

int run_serve(const RunOptions& options, int port) {
    auto started = start_run(options, platform::embedded_page_assets());
    if (!started) {
        return started.error();
    }
    const auto& origins = started->configured.origins;
    const auto& application = started->configured.application;
    const auto& folders = started->folders;
    // SIGINT and SIGTERM stop the server like any other stop: it frees its port, the
    // commands still running end, and the program exits 0. The watcher outlives everything
    // below, so a signal during set-up or while commands finish ends the run the same way.
    StopTarget target;
    auto watcher = platform::StopSignalWatcher::start([&target](int) { target.stop(); });
    if (!watcher) {
        std::cerr << watcher.error() << '\n';
        return 1;
    }
    bool restart = false;
    // The page's restart call is answered before the server stops: the stop waits a moment
    // on its own thread, so the answer is written rather than cut off with the connection
    // (the page would take that for a failed restart).
    std::jthread restart_stop;
    // Without a window, the window's size is the one it would open at.
    const std::pair<int, int> opening_size{
        static_cast<int>(application.configuration.window.width),
        static_cast<int>(application.configuration.window.height)};
    // The shell is gone (its databases closed) before a restart starts the next program.
    const int code = [&] {
        AppShell shell(
            folders, application, origins, platform::headless_mode_opener(), nullptr,
            [&] {
                restart = true;
                try {
                    restart_stop = std::jthread([&target] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                        target.stop();
                    });
                } catch (const std::system_error&) {
                    target.stop();  // at once, without the pause
                }
            },
            [opening_size] { return opening_size; });
        if (auto ready = setup_app(shell.context, {options.data_folder, true}); !ready) {
            std::cerr << "set-up failed: " << ready.error() << '\n';
            return 1;
        }
        platform::ServeBridge server(shell.bridge, shell.events, application.assets,
                                     application.configuration.security.content_security_policy);
        const auto bound = server.bind(port);
        if (!bound) {
            std::cerr << bound.error() << '\n';
            return 1;
        }
        target.attach(&server);
        std::cout << "Zorvane serves on " << server.page_address() << std::endl;
        const bool served = server.run();
        target.attach(nullptr);
        return served ? 0 : 1;
    }();
    if (!restart) {
        return code;
    }
    started->lock.release();
    return restart_and_exit();
}

}  // namespace zorvane::app
