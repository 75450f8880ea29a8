/*
 * Routes each page command to a plug-in or to the application's handler, and wraps replies as JSON
 * text for the page. A plug-in call passes the check first, then is offered to the plug-ins in the
 * order they were added; whatever nobody takes is answered here with an error. The handlers and
 * the plug-in list are read without a lock, so they must be set before calls arrive from other
 * threads.
 */
#include "src/platform/shell_bridge.h"

#include <exception>

#include "records/json_writer.h"

namespace zorvane::platform {

std::string not_allowed_message(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::string not_supported_message(std::string_view command_key) {
    return "Command " + std::string(command_key) + " is not supported by this program";
}

std::string page_answer(CommandReply reply) {
    if (!reply) {
        std::string text = R"({"ok":false,"error":)";
        records::append_json_string(text, reply.error());
        text += '}';
        return text;
    }
    std::string text = std::move(*reply);
    // The reply goes in unescaped, so it must already be JSON text: `5` becomes
    // {"ok":true,"value":5}. An error is plain text and is escaped above.
    text.insert(0, R"({"ok":true,"value":)");
    text += '}';
    return text;
}

void ShellBridge::add_plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
}

void ShellBridge::set_app_handler(AppCommandHandler handler) {
    app_handler_ = std::move(handler);
}

void ShellBridge::set_plugin_call_check(PluginCallCheck check) {
    plugin_call_check_ = std::move(check);
}

void ShellBridge::set_file_route(FileRoute route) {
    file_route_ = std::move(route);
}

void ShellBridge::read_file(std::string_view path, std::string_view query,
                            FileAnswered answered) const {
    if (!file_route_) {
        answered(file_not_found());
        return;
    }
    file_route_(path, query, std::move(answered));
}

void ShellBridge::invoke(const std::string& name, const nlohmann::json& args,
                         const Responder& responder, std::string_view window) const {
    // A command must not take the page's bridge down with it: an escaping exception
    // becomes the command's failure text.
    try {
        constexpr std::string_view prefix = "plugin:";
        if (name.starts_with(prefix)) {
            // The check sees the full name, prefix included, and runs before the lookup, so a
            // refusal reads the same whether or not a plug-in offers the command.
            if (plugin_call_check_) {
                if (auto refused = plugin_call_check_(name, window)) {
                    responder.send(std::unexpected(std::move(*refused)));
                    return;
                }
            }
            // For "plugin:store|get" the key is "store|get", split at the first bar into "store"
            // and "get". The views point into `name`. Without a bar no plug-in is asked.
            const std::string_view key = std::string_view(name).substr(prefix.size());
            const auto bar = key.find('|');
            if (bar != std::string_view::npos) {
                const auto module = key.substr(0, bar);
                const auto command = key.substr(bar + 1);
                for (const auto& plugin : plugins_) {
                    // A plug-in that returns false has not taken the command, and the search goes
                    // on to the next one of the same module.
                    if (plugin->module() == module && plugin->invoke(command, args, responder)) {
                        return;
                    }
                }
            }
            // Granted but not offered (menus, trays, most window commands) reads differently
            // from a refusal.
            responder.send(std::unexpected(plugin_call_check_ ? not_supported_message(name)
                                                               : not_allowed_message(name)));
            return;
        }
        // False means the handler did not know the name and sent nothing, so the answer is sent
        // here.
        if (!app_handler_ || !app_handler_(name, args, responder)) {
            responder.send(std::unexpected("command " + name + " not found"));
        }
    } catch (const std::exception& error) {
        responder.send(std::unexpected(std::string(error.what())));
    }
}

}  // namespace zorvane::platform
