#include "src/platform/plugin.h"

namespace zorvane::platform {

bool SyncPlugin::invoke(std::string_view command, const nlohmann::json& args,
                        const Responder& responder) {
    auto result = run(command, args);
    if (!result) {
        return false;
    }
    responder.reply_result(*result);
    return true;
}

std::expected<std::string, std::string> string_argument(const nlohmann::json& args,
                                                        std::string_view key) {
    if (args.is_object()) {
        const auto found = args.find(key);
        if (found != args.end() && found->is_string()) {
            return found->get<std::string>();
        }
    }
    return std::unexpected("missing text argument `" + std::string(key) + "`");
}

}  // namespace zorvane::platform
