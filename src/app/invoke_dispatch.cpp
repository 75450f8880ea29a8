/*
 * Resolves a command name against the table and runs its body, on the calling thread or as a pool
 * task according to the entry's mode. Both paths end in run_and_answer, which turns a thrown
 * exception into an error reply, so the responder still gets its one answer.
 */
#include "src/app/invoke_dispatch.h"

#include <exception>
#include <utility>

namespace zorvane::app {
namespace {

CommandReply run_body(AppContext& context, CommandBody body, const CommandCall& call) {
    try {
        return body(context, call);
    } catch (const std::exception& error) {
        return std::unexpected("command " + call.command + " failed unexpectedly: " + error.what());
    } catch (...) {
        return std::unexpected("command " + call.command + " failed unexpectedly");
    }
}

void run_and_answer(AppContext& context, CommandBody body, CommandCall call, Responder responder) {
    responder.send(run_body(context, body, call));
}

}  // namespace

bool invoke_dispatch(AppContext& context, Invocation&& invocation) {
    const auto* entry = find_command(invocation.command);
    if (entry == nullptr || entry->body == nullptr) {
        return false;
    }
    dispatch_entry(context, *entry, std::move(invocation));
    return true;
}

void dispatch_entry(AppContext& context, const CommandEntry& entry, Invocation&& invocation) {
    CommandCall call{std::move(invocation.command), std::move(invocation.payload)};
    if (entry.mode == CommandMode::synchronous) {
        run_and_answer(context, entry.body, std::move(call), std::move(invocation.responder));
        return;
    }
    // The task holds the context by reference, so the context must outlive queued work; the call
    // and responder move in, and mutable lets them move out again.
    context.command_pool.submit([&context, body = entry.body, call = std::move(call),
                                 responder = std::move(invocation.responder)]() mutable {
        run_and_answer(context, body, std::move(call), std::move(responder));
    });
}

std::string not_found_message(std::string_view command) {
    std::string message = "Command ";
    message.append(command).append(" not found");
    return message;
}

void invoke_handler(AppContext& context, Invocation invocation) {
    // The std::move is only a cast: nothing is taken until dispatch_entry runs, so after false the
    // command and responder are still intact.
    if (!invoke_dispatch(context, std::move(invocation))) {
        invocation.responder.send(std::unexpected(not_found_message(invocation.command)));
    }
}

}  // namespace zorvane::app
