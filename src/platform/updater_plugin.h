// The self-update's plug-ins: "plugin:updater|check" and "download_and_install", and
// "plugin:resources|close" for the release handles that check hands out.
//
// check (30 s) answers null at once for a copy that is not installed (a build tree:
// development and other tests never see an update), else reads the release manifest and
// answers {rid, currentVersion, version, date, body, rawJson} only for a newer version.
//
// download_and_install {rid, onEvent} runs one at a time. It takes the copy's update lock,
// downloads the package (events "Started" {contentLength when known}, "Progress"
// {chunkLength}, "Finished"), then verifies the minisign signature against the built-in
// key before anything of the package is read, checks the ZIP and that its VERSION is the
// manifest's and newer than the running one, and installs it (update_install.h). Only then
// does it answer null; on any failure R is as it was. "download" and "install" answer
// "not supported".
//
// Each command runs on a thread of the plug-in; destroying the plug-in stops and joins them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/event_hub.h"
#include "src/platform/http_client.h"
#include "src/platform/minisign.h"
#include "src/platform/plugin.h"
#include "src/platform/update_install.h"
#include "src/platform/update_release.h"

namespace zorvane::platform {

// The release handles check hands out, by resource id; shared with the resources plug-in.
class ReleaseHandles {
  public:
    [[nodiscard]] std::uint64_t add(UpdateRelease release);
    [[nodiscard]] std::optional<UpdateRelease> get(std::uint64_t rid) const;
    // False when no handle has that id.
    bool close(std::uint64_t rid);

  private:
    mutable std::mutex lock_;
    std::map<std::uint64_t, UpdateRelease> releases_;
    std::uint64_t next_ = 1;
};

struct UpdaterOptions {
    UpdaterSettings settings;
    std::string running_version;
    // Nothing for a copy that is not installed.
    std::optional<InstalledCopy> installed;
    std::chrono::milliseconds check_timeout{30000};
    HttpStreamOptions download;
    InstallHooks hooks;
};

// The failed check of a build that has no release key.
inline constexpr std::string_view no_release_key_message =
    "this build has no release key (ZORVANE_RELEASE_PUBKEY_FILE), so no update is offered";

class UpdaterPlugin final : public Plugin {
  public:
    UpdaterPlugin(UpdaterOptions options, EventHub& hub, ReleaseHandles& handles);
    ~UpdaterPlugin() override;
    UpdaterPlugin(const UpdaterPlugin&) = delete;
    UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

    [[nodiscard]] std::string_view module() const override { return "updater"; }
    [[nodiscard]] bool invoke(std::string_view command, const nlohmann::json& args,
                              const Responder& responder) override;

  private:
    [[nodiscard]] CommandResult check(std::stop_token stop);
    [[nodiscard]] CommandResult download_and_install(std::uint64_t rid, ProgressChannel channel,
                                                     std::stop_token stop);
    [[nodiscard]] std::expected<void, std::string> verify_and_install(const UpdateRelease& release,
                                                                      const std::filesystem::path& package);
    template <typename Work>
    void run_on_worker(Work work);

    UpdaterOptions options_;
    std::expected<MinisignPublicKey, std::string> key_;
    EventHub& hub_;
    ReleaseHandles& handles_;
    std::atomic<bool> installing_{false};
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex workers_lock_;
    std::list<Worker> workers_;
};

// "plugin:resources|close" {rid}: releases a release handle (an unknown id is no error).
class ResourcesPlugin final : public SyncPlugin {
  public:
    explicit ResourcesPlugin(ReleaseHandles& handles) : handles_(handles) {}
    [[nodiscard]] std::string_view module() const override { return "resources"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    ReleaseHandles& handles_;
};

}  // namespace zorvane::platform
