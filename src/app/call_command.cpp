/*
 * Turns the words of a command line into commands and runs them without a window. read_call_steps
 * groups the words into steps, read_input_arguments replaces a "-", and run_call_steps passes each
 * step to call_command, which parses the JSON, dispatches the handler and blocks for its answer.
 * Input has to be filled in before the run, because a leftover "-" would be parsed as JSON text.
 * What earlier steps did is not undone when a later one fails.
 */
#include "src/app/call_command.h"

#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "records/arguments.h"
#include "src/app/command_table.h"
#include "src/app/invoke_dispatch.h"
#include "src/app/setup_app.h"
#include "src/tally/status_check.h"
#include "src/util/text.h"

namespace zorvane::app {

CommandReply call_command(AppContext& context, std::string_view command,
                          std::string_view arguments_text) {
    auto arguments =
        records::parse_arguments(arguments_text.empty() ? std::string_view("{}") : arguments_text);
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // Shared with the responder: a command on the pool may still be inside set_value when
    // this thread wakes up and returns.
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto answered = reply->get_future();
    invoke_handler(
        context,
        Invocation{std::string(command), std::move(*arguments),
                   Responder([reply](CommandReply sent) { reply->set_value(std::move(sent)); })});
    // This wait relies on the responder being called exactly once: without a first call nothing
    // wakes this thread, and a second set_value would throw std::future_error.
    return answered.get();
}

std::vector<CallStep> read_call_steps(const std::vector<std::string>& words) {
    // Two words are never two commands here: "task_counts" "rule_list" gives one step whose
    // arguments text is "rule_list", so the mistake shows up as an arguments failure.
    if (words.size() == 2) {
        return {CallStep{words[0], words[1]}};
    }
    std::vector<CallStep> steps;
    for (const std::string& word : words) {
        // A step takes one arguments word at most. For A B {"x":1} - the steps are A without
        // arguments, B with {"x":1}, and then a command named "-", because B is already served. A
        // leading "{" likewise becomes a command name.
        if (!steps.empty() && steps.back().arguments.empty() &&
            (word == arguments_from_input ||
             util::trim_unicode_whitespace(word).starts_with('{'))) {
            steps.back().arguments = word;
        } else {
            steps.push_back(CallStep{word, {}});
        }
    }
    return steps;
}

std::expected<void, std::string> read_input_arguments(std::vector<CallStep>& steps,
                                                     std::istream& input) {
    bool read = false;
    for (CallStep& step : steps) {
        if (step.arguments != arguments_from_input) {
            continue;
        }
        if (read) {
            return std::unexpected(
                "standard input holds the arguments of one command only (\"-\" given twice)");
        }
        // Empty input leaves an empty string, which call_command treats as {}.
        std::ostringstream text;
        text << input.rdbuf();
        step.arguments = std::move(text).str();
        read = true;
    }
    return {};
}

int run_call_steps(AppContext& context, const std::vector<CallStep>& steps, std::ostream& out,
                   std::ostream& err) {
    for (const CallStep& step : steps) {
        if (reads_tally_reachability(step.command) && !context.tally.checked()) {
            // The check's TallyPrime call goes to the request log, which opens with the
            // documents database: open it first (its failure is the command's own).
            if (auto opened = open_documents(context); !opened) {
                err << util::escape_control_chars(opened.error()) << '\n' << std::flush;
                return 1;
            }
            // A one-shot process has not been told yet whether TallyPrime answers.
            (void)tally::check_tally_status(context.tally);
        }
        const auto reply = call_command(context, step.command, step.arguments);
        if (!reply) {
            err << util::escape_control_chars(reply.error()) << '\n' << std::flush;
            return 1;
        }
        out << *reply << '\n' << std::flush;
    }
    return 0;
}

}  // namespace zorvane::app
