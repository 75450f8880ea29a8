// The commands of the application shell that are built so far: the two logs, revealing
// them, saving a TallyPrime reply, and writing a text file the user chose. Each reads its
// arguments from the call and answers null, a text, or the body's message.
#pragma once

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::app {

using command_kit::CommandCall;
using command_kit::CommandReply;

[[nodiscard]] CommandReply app_log_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply sync_log_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply app_log_reveal_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply sync_log_reveal_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply app_log_save_reply_command(AppContext& context, const CommandCall& call);
[[nodiscard]] CommandReply write_text_file_command(AppContext& context, const CommandCall& call);

}  // namespace zorvane::app
