/*
 * Carries out two page commands, opening a link and revealing files, by checking their arguments
 * and passing them to the opener. Success is JSON null, a refusal or failure is an error text, and
 * an unknown command gives nullopt.
 */
#include "src/platform/opener_plugin.h"

#include "src/util/paths.h"
#include "src/util/text.h"

namespace zorvane::platform {

bool is_openable_url(std::string_view url) {
    // Control characters and spaces have no place in an address and could split it when
    // a handler passes it on.
    for (const char character : url) {
        if (static_cast<unsigned char>(character) <= 0x20 || character == 0x7f) {
            return false;
        }
    }
    const auto lower = util::ascii_lower(url.substr(0, 8));
    if (lower.starts_with("https://")) {
        const auto rest = url.substr(8);
        return !rest.empty() && rest.front() != '/';
    }
    return lower.starts_with("mailto:") && url.size() > 7;
}

std::optional<CommandResult> OpenerPlugin::run(std::string_view command,
                                               const nlohmann::json& args) {
    if (command == "open_url") {
        auto url = string_argument(args, "url");
        if (!url) {
            return std::unexpected(url.error());
        }
        // A `with` that is null counts as absent.
        if (args.contains("with") && !args.at("with").is_null()) {
            return std::unexpected(std::string("opening with a named program is not allowed"));
        }
        if (!is_openable_url(*url)) {
            return std::unexpected("only https and mailto links can be opened: " + *url);
        }
        if (auto opened = opener_.open_url(*url); !opened) {
            return std::unexpected(opened.error());
        }
        return nlohmann::json(nullptr);
    }
    if (command == "reveal_item_in_dir") {
        // Arguments without `paths` become a JSON null, which the array test below refuses.
        const auto paths =
            args.is_object() && args.contains("paths") ? args.at("paths") : nlohmann::json();
        if (!paths.is_array() || paths.empty()) {
            return std::unexpected(std::string("missing list argument `paths`"));
        }
        // The whole list is checked before the first file is shown, so a bad third entry leaves
        // nothing revealed.
        for (const auto& path : paths) {
            if (!path.is_string() || util::path_holds_nul(path.get_ref<const std::string&>()) ||
                !std::filesystem::path(path.get<std::string>()).is_absolute()) {
                return std::unexpected(std::string("`paths` must hold absolute paths"));
            }
        }
        // Stops at the first failure; files already shown stay shown.
        for (const auto& path : paths) {
            if (auto shown = opener_.reveal_file(path.get<std::string>()); !shown) {
                return std::unexpected(shown.error());
            }
        }
        return nlohmann::json(nullptr);
    }
    return std::nullopt;
}

}  // namespace zorvane::platform
