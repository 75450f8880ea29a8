// The one entry for every command the page sends, whatever the transport (window or serve):
// "plugin:<module>|<command>" goes to the plug-in of that module, every other name to the
// application's command handler. Each invocation is answered exactly once through its
// Responder, also when the handler throws or does not know the command.
//
// Owns the plug-in list; borrows nothing else. Plug-ins are added before the transports
// start; `invoke` may then be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/platform/command_reply.h"
#include "src/platform/plugin.h"

namespace zorvane::platform {

// The application's commands: true when a command of that name exists (it then answers
// through the responder), false otherwise.
using AppCommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                             const Responder& responder)>;

// The answer to a shell or plug-in command the page may not call.
[[nodiscard]] std::string not_allowed_message(std::string_view command_key);

class ShellBridge {
  public:
    void add_plugin(std::unique_ptr<Plugin> plugin);
    void set_app_handler(AppCommandHandler handler);

    void invoke(const std::string& name, const nlohmann::json& args,
                const Responder& responder) const;

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    AppCommandHandler app_handler_;
};

}  // namespace zorvane::platform
