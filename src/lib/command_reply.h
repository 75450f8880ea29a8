// What a command answers and the one-shot handle it answers through.
//
// A CommandReply is the reply's JSON text on success or the command's message on failure
// (the transport sends a failure as that message in a JSON string). A Responder wraps the
// transport's reply function and lets exactly one reply through: later sends are dropped,
// and a Responder destroyed without having sent answers a failure, so no invocation is
// ever left without an answer. A Responder is moved between threads but used by one
// thread at a time.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvane::lib {

using CommandReply = std::expected<std::string, std::string>;

inline constexpr std::string_view no_reply_message = "the command ended without a reply";

// The refusal of a command whose state object is not in the context yet (it is invoked
// before set-up has created it): "state not managed for field `{key}` on command `{command}`".
[[nodiscard]] std::string state_not_managed_message(std::string_view command, std::string_view key);

class Responder {
  public:
    using Send = std::move_only_function<void(CommandReply)>;

    Responder() = default;
    explicit Responder(Send send) : send_(std::move(send)) {}
    Responder(Responder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
    Responder& operator=(Responder&& other) noexcept {
        if (this != &other) {
            answer_if_unanswered();
            send_ = std::exchange(other.send_, nullptr);
        }
        return *this;
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { answer_if_unanswered(); }

    // Sends `reply` when nothing was sent yet; returns whether it was sent.
    bool send(CommandReply reply) {
        if (!send_) {
            return false;
        }
        auto send = std::exchange(send_, nullptr);
        send(std::move(reply));
        return true;
    }

    [[nodiscard]] bool answered() const { return !send_; }

  private:
    void answer_if_unanswered() {
        if (send_) {
            send(std::unexpected(std::string(no_reply_message)));
        }
    }

    Send send_;
};

}  // namespace zorvane::lib
