// The one way in for every command invocation, whatever the transport (the window's
// bridge, the `serve` bridge, the `call` runner).
//
// A synchronous command reads its arguments and runs on the calling thread and has
// answered before invoke_dispatch returns; an asynchronous one is handed to the context's
// command pool and answers when it ends. Either way the invocation is answered exactly
// once: a body that throws answers one failure.
#pragma once

#include <string>
#include <string_view>

#include "records/arguments.h"
#include "src/app/app_context.h"
#include "src/command_kit/command_reply.h"
#include "src/app/command_table.h"

namespace zorvane::app {

struct Invocation {
    std::string command;
    records::ArgumentPayload payload;
    Responder responder;
};

// True when the command exists and has taken the invocation over. False for a name that
// is not in the table, or whose body is not built yet; the invocation is then left
// untouched and the caller answers it with not_found_message.
[[nodiscard]] bool invoke_dispatch(AppContext& context, Invocation&& invocation);

// Runs one entry's body for the invocation by the entry's mode and answers it: the part of
// invoke_dispatch after the name was found (the entry must have a body).
void dispatch_entry(AppContext& context, const CommandEntry& entry, Invocation&& invocation);

// "Command {command} not found", with the name as received.
[[nodiscard]] std::string not_found_message(std::string_view command);

// Dispatches, and answers an unknown name itself: what every transport calls. (An
// Invocation dropped unanswered answers "the command ended without a reply", so a
// transport that calls invoke_dispatch directly must answer a false itself.)
void invoke_handler(AppContext& context, Invocation invocation);

}  // namespace zorvane::app
