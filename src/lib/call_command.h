// The `call` runner: one command invoked from the command line with the JSON text of its
// arguments, waiting for its reply whether the command is synchronous or not.
#pragma once

#include <string_view>

#include "src/lib/app_context.h"
#include "src/lib/command_reply.h"

namespace zorvane::lib {

// The reply's JSON text, or the failure message (the argument text's own fault, the
// command's message, or "Command {command} not found"). An empty argument text means no
// arguments: {}.
[[nodiscard]] CommandReply call_command(AppContext& context, std::string_view command,
                                        std::string_view arguments_text);

}  // namespace zorvane::lib
