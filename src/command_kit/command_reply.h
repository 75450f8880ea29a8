// What a command answers and the one-shot handle it answers through (both from the shell,
// so the application's commands and the plug-ins answer the same way), and the refusal of
// a command whose state is not set up yet.
#pragma once

#include <string>
#include <string_view>

#include "src/platform/command_reply.h"

namespace zorvane::command_kit {

using platform::CommandReply;
using platform::no_reply_message;
using platform::Responder;

// The refusal of a command whose state object is not in the context yet (it is invoked
// before set-up has created it): "state not managed for field `{key}` on command `{command}`".
[[nodiscard]] std::string state_not_managed_message(std::string_view command, std::string_view key);

}  // namespace zorvane::command_kit
