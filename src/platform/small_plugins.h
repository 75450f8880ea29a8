// The plug-ins with a handful of commands each: the application's version, events emitted
// by the page, desktop notifications, and restarting the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/event_hub.h"
#include "src/platform/platform_origins.h"
#include "src/platform/plugin.h"

namespace zorvane::platform {

// "plugin:app|version": the program's version text. "plugin:app|platform_origins":
// {appOrigin, apiOrigin}, the platform the page signs in to and calls.
class AppPlugin final : public SyncPlugin {
  public:
    explicit AppPlugin(PlatformOrigins origins) : origins_(std::move(origins)) {}
    [[nodiscard]] std::string_view module() const override { return "app"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    PlatformOrigins origins_;
};

// "plugin:window|title" and "plugin:window|inner_size" ({width, height}): the reading
// window commands this shell offers; the others the page is granted answer "not supported".
class WindowPlugin final : public SyncPlugin {
  public:
    WindowPlugin(std::string title, std::function<std::pair<int, int>()> inner_size)
        : title_(std::move(title)), inner_size_(std::move(inner_size)) {}
    [[nodiscard]] std::string_view module() const override { return "window"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    std::string title_;
    std::function<std::pair<int, int>()> inner_size_;
};

// "plugin:event|emit" {event, payload}: the page's own events reach every listener, its
// own included, through the same road as the back end's. Listening happens inside the
// page's bridge client, which receives every event and hands each to its listeners.
class EventPlugin final : public SyncPlugin {
  public:
    explicit EventPlugin(EventHub& hub) : hub_(hub) {}
    [[nodiscard]] std::string_view module() const override { return "event"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    EventHub& hub_;
};

// Shows a desktop notification; failures are ignored, a notification is never worth an error.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(std::string_view title, std::string_view body) = 0;
};

// Asks the desktop's notification service over the session bus; does nothing without one.
class DesktopNotifier final : public Notifier {
  public:
    void notify(std::string_view title, std::string_view body) override;
};

// "plugin:notification|is_permission_granted", "request_permission", "notify".
class NotificationPlugin final : public SyncPlugin {
  public:
    explicit NotificationPlugin(Notifier& notifier) : notifier_(notifier) {}
    [[nodiscard]] std::string_view module() const override { return "notification"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    Notifier& notifier_;
};

// "plugin:process|restart": answers, then asks the running mode to stop and start the
// program again (see restart_program). Exiting is not offered to the page.
class ProcessPlugin final : public Plugin {
  public:
    explicit ProcessPlugin(std::function<void()> request_restart)
        : request_restart_(std::move(request_restart)) {}
    [[nodiscard]] std::string_view module() const override { return "process"; }
    [[nodiscard]] bool invoke(std::string_view command, const nlohmann::json& args,
                              const Responder& responder) override;

  private:
    std::function<void()> request_restart_;
};

// "plugin:e2e|progress" {onProgress: channel}: three progress messages, then the answer
// "done". Only present when the environment sets ZORVANE_E2E_COMMANDS=1, for the
// end-to-end tests of the bridge; no page of the application calls it.
class EndToEndPlugin final : public SyncPlugin {
  public:
    explicit EndToEndPlugin(EventHub& hub) : hub_(hub) {}
    [[nodiscard]] std::string_view module() const override { return "e2e"; }
    [[nodiscard]] static bool enabled();

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    EventHub& hub_;
};

}  // namespace zorvane::platform
