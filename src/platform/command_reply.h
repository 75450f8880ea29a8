// What a command answers and the one handle it answers through, for every kind of command
// (the application's commands and the shell's plug-ins) and every transport (the window's
// bridge, `zorvane serve`, `zorvane call`).
//
// A CommandReply is the reply's JSON text on success or the command's message on failure
// (the transport sends a failure as that message in a JSON string). A Responder wraps the
// transport's send function and lets exactly one reply through: copies share one state, the
// first `send` of any copy wins and later ones are dropped, and when the last copy goes
// away unanswered the transport still receives one failure, so no invocation is ever left
// without an answer. Copies may be used from any thread.
//
// The transport that created the Responder decides on which thread its send function
// delivers the answer (the window posts it to the GTK main loop).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zorvane::platform {

using CommandReply = std::expected<std::string, std::string>;

inline constexpr std::string_view no_reply_message = "the command ended without a reply";

class Responder {
  public:
    using Send = std::move_only_function<void(CommandReply)>;

    // A responder with nothing behind it: sends go nowhere.
    Responder() = default;
    explicit Responder(Send send);

    // Sends `reply` when no copy has sent yet; returns whether it was sent.
    bool send(CommandReply reply) const;

    // Whether some copy has answered (a moved-from or empty responder counts as answered).
    [[nodiscard]] bool answered() const;

  private:
    struct State {
        explicit State(Send send) : send(std::move(send)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State();
        Send send;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace zorvane::platform
