#include "src/lib/call_command.h"

#include <future>
#include <memory>
#include <string>

#include "records/arguments.h"
#include "src/lib/invoke_dispatch.h"

namespace zorvane::lib {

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
    return answered.get();
}

}  // namespace zorvane::lib
