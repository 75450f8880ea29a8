// fake_tally --port N: the TallyPrime gateway double as a process, for end-to-end tests of
// the user interface. Listens on 127.0.0.1 and ::1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "tests/fakes/fake_tally.h"

int main(int argc, char** argv) {
    CLI::App app{"TallyPrime gateway double"};
    std::uint16_t port = 0;
    app.add_option("--port", port, "port to listen on (0 picks a free one)");
    CLI11_PARSE(app, argc, argv);

    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto fake = zorvane::fakes::FakeTally::start({.port = port});
    if (!fake) {
        std::fprintf(stderr, "fake_tally: %s\n", fake.error().c_str());
        return 1;
    }
    std::printf("fake_tally listening on port %u\n", static_cast<unsigned>((*fake)->port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    (*fake)->stop();
    return 0;
}
