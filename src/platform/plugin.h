// A plug-in of the shell: one module of commands the page calls as "plugin:<module>|<command>".
// Each plug-in answers through the Responder exactly once, on any thread; most answer at
// once on the calling thread, the dialogs answer when the user has chosen.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/platform/command_reply.h"

namespace zorvane::platform {

// A plug-in command's JSON result, or the plain text of its failure.
using CommandResult = std::expected<nlohmann::json, std::string>;

// The JSON text of a result, written as the application's command replies are (the same
// number notation; invalid UTF-8 in texts is replaced, never thrown on).
[[nodiscard]] CommandReply to_reply(const CommandResult& result);

class Plugin {
  public:
    virtual ~Plugin() = default;
    // The module name in command keys ("sql", "store").
    [[nodiscard]] virtual std::string_view module() const = 0;
    // False when the plug-in has no such command; the responder is then left untouched.
    [[nodiscard]] virtual bool invoke(std::string_view command, const nlohmann::json& args,
                                      const Responder& responder) = 0;
};

// A plug-in whose commands all finish on the calling thread.
class SyncPlugin : public Plugin {
  public:
    [[nodiscard]] bool invoke(std::string_view command, const nlohmann::json& args,
                              const Responder& responder) final;

  protected:
    // Nothing when the command does not exist.
    [[nodiscard]] virtual std::optional<CommandResult> run(std::string_view command,
                                                           const nlohmann::json& args) = 0;
};

// Reading the arguments of plug-in commands.
[[nodiscard]] std::expected<std::string, std::string> string_argument(const nlohmann::json& args,
                                                                      std::string_view key);

}  // namespace zorvane::platform
