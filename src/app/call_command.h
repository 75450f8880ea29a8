// The `call` runner: commands invoked from the command line with the JSON text of their
// arguments, waiting for each reply whether the command is synchronous or not. Several
// commands may run in one process, one after the other in one context (one set-up, one
// state), so what one leaves behind (a status check, the group cache) is there for the next.
#pragma once

#include <expected>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/app_context.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::app {

using command_kit::CommandReply;

// The reply's JSON text, or the failure message (the argument text's own fault, the
// command's message, or "Command {command} not found"). An empty argument text means no
// arguments: {}.
[[nodiscard]] CommandReply call_command(AppContext& context, std::string_view command,
                                        std::string_view arguments_text);

struct CallStep {
    std::string command;
    std::string arguments;  // empty for none

    friend bool operator==(const CallStep&, const CallStep&) = default;
};

// The arguments word that stands for "read the arguments from standard input", for
// arguments longer than a command line may hold (documents, CSV text).
inline constexpr std::string_view arguments_from_input = "-";

// The command line's words "NAME [JSON] NAME [JSON] ...": a word that begins (after white
// space) with "{", or is "-", is the arguments of the command before it. With exactly two
// words the second is always the arguments, as for a single command.
[[nodiscard]] std::vector<CallStep> read_call_steps(const std::vector<std::string>& words);

// Replaces the arguments "-" with the whole of `input`. Standard input can be read once, so
// only one command may take its arguments from there.
[[nodiscard]] std::expected<void, std::string> read_input_arguments(std::vector<CallStep>& steps,
                                                                    std::istream& input);

// Runs the steps in order and writes each reply as one line to `out`. The first failure is
// written as one line to `err` (control characters escaped: the message can quote outside
// text, and `err` is often a terminal) and ends the run: 1, else 0. Before the first command that
// refuses to work while no status check has found TallyPrime reachable, when no check has
// been made yet, one status check is made (as the window makes one at start); it announces
// nothing.
[[nodiscard]] int run_call_steps(AppContext& context, const std::vector<CallStep>& steps,
                                 std::ostream& out, std::ostream& err);

}  // namespace zorvane::app
