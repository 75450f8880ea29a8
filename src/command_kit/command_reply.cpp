/*
 * Builds the refusal by appending both names unescaped, so a backtick inside either one appears as
 * it is.
 */
#include "src/command_kit/command_reply.h"

namespace zorvane::command_kit {

std::string state_not_managed_message(std::string_view command, std::string_view key) {
    std::string message = "state not managed for field `";
    message.append(key).append("` on command `").append(command).append("`");
    return message;
}

}  // namespace zorvane::command_kit
