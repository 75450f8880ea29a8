// How a command invoked by the page is answered. A Responder is handed to whoever runs the
// command; it may be copied and moved to another thread, and the first `reply` wins. When
// the last copy goes away unanswered, the page still receives one answer (an error), so a
// command that forgets to answer never leaves a promise hanging in the page.
//
// The transport that created the Responder decides on which thread its deliver function
// runs the answer into the page (the window posts it to the GTK main loop).
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane::platform {

// A command's JSON result, or the plain text of its failure.
using CommandResult = std::expected<nlohmann::json, std::string>;

// What travels to the page: the result's JSON text, or the failure's text.
using CommandReply = std::expected<std::string, std::string>;

// The JSON text of a result (invalid UTF-8 in texts is replaced, never thrown on).
[[nodiscard]] CommandReply to_reply(const CommandResult& result);

inline constexpr const char* no_answer_message = "the command ended without an answer";

class Responder {
  public:
    using Deliver = std::function<void(CommandReply)>;

    explicit Responder(Deliver deliver);

    // Answers the command. Only the first call of all copies has an effect.
    void reply(CommandReply reply) const;
    void reply_result(const CommandResult& result) const { reply(to_reply(result)); }

    // Whether some copy has answered.
    [[nodiscard]] bool answered() const;

  private:
    struct State {
        explicit State(Deliver deliver) : deliver(std::move(deliver)) {}
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        ~State();
        Deliver deliver;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace zorvane::platform
