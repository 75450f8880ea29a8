// The one entry for every command the page sends, whatever the transport (window or serve):
// "plugin:<module>|<command>" goes to the plug-in of that module, every other name to the
// application's command handler; plug-in calls pass the permission check first. Each invocation is answered exactly once through its
// Responder, also when the handler throws or does not know the command.
//
// Owns the plug-in list; borrows nothing else. Plug-ins are added before the transports
// start; `invoke` may then be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/platform/command_reply.h"
#include "src/platform/file_route.h"
#include "src/platform/plugin.h"

namespace zorvane::platform {

// The application's commands: true when a command of that name exists (it then answers
// through the responder), false otherwise.
using AppCommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                             const Responder& responder)>;

// Decides whether the page, in the window labelled `window`, may call the shell or plug-in
// command `key` ("plugin:<module>|<command>"): nothing when it may, else the refusal text.
using PluginCallCheck =
    std::function<std::optional<std::string>(std::string_view key, std::string_view window)>;

// The answer to a shell or plug-in command the page may not call.
[[nodiscard]] std::string not_allowed_message(std::string_view command_key);
// The answer to a command the page may call but this shell does not offer.
[[nodiscard]] std::string not_supported_message(std::string_view command_key);

// What the page receives for a command, in one shape for both outcomes so the page's client
// never has to guess what a rejected promise carries: {"ok":true,"value":<reply>} or
// {"ok":false,"error":"<message>"}. The reply's text is wrapped where it lies, not copied:
// a chat's messages can be tens of megabytes.
[[nodiscard]] std::string page_answer(CommandReply reply);

// The label of the one window; `serve` pages count as shown in it.
inline constexpr std::string_view main_window_label = "main";

class ShellBridge {
  public:
    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_app_handler(AppCommandHandler handler);
    // Consulted for every "plugin:" call before any plug-in sees it. Without a check every
    // plug-in command runs and an unknown one is refused.
    void set_plugin_call_check(PluginCallCheck check);

    void invoke(const std::string& name, const nlohmann::json& args, const Responder& responder,
                std::string_view window = main_window_label) const;

    // The page's binary reads (file_route.h); without a route every such read is 404.
    void set_file_route(FileRoute route);
    void read_file(std::string_view path, std::string_view query, FileAnswered answered) const;

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    AppCommandHandler app_handler_;
    PluginCallCheck plugin_call_check_;
    FileRoute file_route_;
};

}  // namespace zorvane::platform
