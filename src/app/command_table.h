// The command table: every command name the user interface may call, whether it runs
// synchronously inside the dispatcher or on the command pool, and its body. The names are
// complete from the start; a command whose body is not built yet has no body and is
// answered exactly like an unknown name. The table is fixed at build time and only read.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/app/app_context.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::app {

using command_kit::CommandCall;
using command_kit::CommandReply;
using command_kit::Responder;

enum class CommandMode { synchronous, asynchronous };

// Reads its arguments from the call, does its work and returns its reply.
using CommandBody = CommandReply (*)(AppContext& context, const CommandCall& call);

struct CommandEntry {
    std::string_view name;
    CommandMode mode;
    int subsystem;  // the subsystem that owns the body
    CommandBody body;
};

[[nodiscard]] std::span<const CommandEntry> command_table();

// The entry whose name equals `name` exactly (case and spaces included), or nullptr.
[[nodiscard]] const CommandEntry* find_command(std::string_view name);

// Whether the command refuses to work while no status check has found TallyPrime reachable
// (the group list, the group and period transactions, the unattached expenses and the
// ledger replacement pass that gate).
[[nodiscard]] bool reads_tally_reachability(std::string_view name);

}  // namespace zorvane::app
