/*
 * Holds the shared steps of a plug-in call: invoke runs the command on the calling thread, turns
 * its result or error into a reply and sends it.
 */
#include "src/platform/plugin.h"

#include "records/json_writer.h"

namespace zorvane::platform {

bool SyncPlugin::invoke(std::string_view command, const nlohmann::json& args,
                        const Responder& responder) {
    auto result = run(command, args);
    if (!result) {
        return false;
    }
    responder.send(to_reply(*result));
    return true;
}

CommandReply to_reply(const CommandResult& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    std::string text;
    records::append_json_value(text, *result);
    return text;
}

std::expected<std::string, std::string> string_argument(const nlohmann::json& args,
                                                        std::string_view key) {
    // Arguments that are no object, a missing key and a value of another type give the same
    // message; a number is not converted to text.
    if (args.is_object()) {
        const auto found = args.find(key);
        if (found != args.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return std::unexpected("missing text argument `" + std::string(key) + "`");
}

}  // namespace zorvane::platform
