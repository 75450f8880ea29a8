#include "src/platform/command_reply.h"

namespace zorvane::platform {

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

CommandReply to_reply(const CommandResult& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Responder::reply(CommandReply reply) const {
    if (state_->answered.exchange(true)) {
        return;
    }
    state_->deliver(std::move(reply));
}

bool Responder::answered() const {
    return state_->answered.load();
}

Responder::State::~State() {
    if (!answered.exchange(true)) {
        deliver(std::unexpected(std::string(no_answer_message)));
    }
}

}  // namespace zorvane::platform
