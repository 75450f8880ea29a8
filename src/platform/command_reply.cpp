/*
 * Whichever of the copies or the state's destructor first sets the shared flag delivers the reply.
 */
#include "src/platform/command_reply.h"

namespace zorvane::platform {

Responder::Responder(Send send) : state_(std::make_shared<State>(std::move(send))) {}

bool Responder::send(CommandReply reply) const {
    // Exchange tests and sets in one step, so two racing copies cannot both pass.
    if (!state_ || state_->answered.exchange(true)) {
        return false;
    }
    state_->send(std::move(reply));
    return true;
}

bool Responder::answered() const {
    return !state_ || state_->answered.load();
}

Responder::State::~State() {
    if (!answered.exchange(true)) {
        send(std::unexpected(std::string(no_reply_message)));
    }
}

}  // namespace zorvane::platform
