// fake_platform --port N [--accept-refresh-token TOKEN --client-id ID]
// [--accept-access-token TOKEN] [--completions FILE] [--requests FILE]: the platform double
// as a process, for end-to-end runs of the program (`zorvane call auth_session` with a
// session file that names this double's origin) and of the user interface.
// --accept-access-token lets a client with a fixed token through the model proxy,
// --completions names the model's replies (fake_platform_model.h), --requests a file that
// receives one JSON line per model request. Listens on 127.0.0.1 until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tests/fakes/fake_platform.h"

int main(int argc, char** argv) {
    CLI::App app{"Platform double"};
    std::uint16_t port = 0;
    app.add_option("--port", port, "port to listen on (0 picks a free one)");
    std::string refresh_token;
    std::string client_id = "client-e2e";
    app.add_option("--accept-refresh-token", refresh_token,
                   "accept this refresh token once, as if a sign-in had issued it");
    app.add_option("--client-id", client_id, "the client the accepted refresh token belongs to");
    std::string access_token;
    app.add_option("--accept-access-token", access_token,
                   "accept this access token, as if a sign-in had issued it");
    std::string completions;
    std::string requests;
    app.add_option("--completions", completions,
                   "a JSON array of model replies, served in order, the last repeated");
    app.add_option("--requests", requests, "append one JSON line per model request to this file");
    CLI11_PARSE(app, argc, argv);

    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto fake = zorvane::fakes::FakePlatform::start({.port = port});
    if (!fake) {
        std::fprintf(stderr, "fake_platform: %s\n", fake.error().c_str());
        return 1;
    }
    if (!completions.empty()) {
        auto replies = zorvane::fakes::read_model_replies(completions);
        if (!replies) {
            std::fprintf(stderr, "fake_platform: %s\n", replies.error().c_str());
            return 1;
        }
        (*fake)->model().set_replies(std::move(*replies));
    }
    if (!requests.empty()) {
        (*fake)->model().set_request_log(requests);
    }
    if (!access_token.empty()) {
        (*fake)->oauth().accept_access_token(access_token);
    }
    if (!refresh_token.empty()) {
        (*fake)->oauth().accept_refresh_token(refresh_token, client_id);
    }
    std::printf("fake_platform listening on port %u\n", static_cast<unsigned>((*fake)->port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    // Stopping waits for the server's workers, and a worker reading an idle connection (a
    // browser's spare connection, a kept-alive one) waits out its read time-out. Answers
    // under way get a moment; then the double ends without waiting for idle readers.
    auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    std::thread([&fake, stopped] {
        (*fake)->stop();
        stopped->set_value();
    }).detach();
    if (done.wait_for(std::chrono::milliseconds(300)) != std::future_status::ready) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
