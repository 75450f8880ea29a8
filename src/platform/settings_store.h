// The settings store: one JSON object of store keys kept in "settings.json" in the
// application data folder. The page is the only writer; set-up reads the same file once
// at start. Every change is written to disk at once, atomically (a temporary file renamed
// over the old one), so a crash never leaves half a settings file behind; a change that
// cannot be written is not kept in memory either.
//
// Owns the in-memory copy behind one lock; any thread may call any member.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/platform/plugin.h"

namespace zorvane::platform {

inline constexpr std::string_view settings_file_name = "settings.json";

class SettingsStore {
  public:
    explicit SettingsStore(std::filesystem::path file);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // Reads the file (a missing file is an empty store). A file that is not a JSON object
    // fails, and the store keeps what it had: it is never silently replaced.
    [[nodiscard]] std::expected<void, std::string> reload();
    [[nodiscard]] std::expected<void, std::string> save() const;

    [[nodiscard]] std::optional<nlohmann::json> get(const std::string& key) const;
    [[nodiscard]] std::expected<void, std::string> set(const std::string& key,
                                                       nlohmann::json value);
    // True when the key existed.
    [[nodiscard]] std::expected<bool, std::string> erase(const std::string& key);
    [[nodiscard]] std::expected<void, std::string> clear();
    [[nodiscard]] nlohmann::json entries() const;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  private:
    [[nodiscard]] std::expected<void, std::string> save_locked() const;
    // Applies `change` to the values and writes them; on a failed write the values are as
    // they were before.
    [[nodiscard]] std::expected<void, std::string> change_locked(
        const std::function<void(nlohmann::json&)>& change);

    std::filesystem::path file_;
    mutable std::mutex lock_;
    nlohmann::json values_ = nlohmann::json::object();
};

// The store plug-in ("plugin:store|…"). The page opens the store by its file name and
// then names it by the resource id that `load` answered; only "settings.json" opens.
class StorePlugin final : public SyncPlugin {
  public:
    explicit StorePlugin(SettingsStore& store) : store_(store) {}
    [[nodiscard]] std::string_view module() const override { return "store"; }

  protected:
    [[nodiscard]] std::optional<CommandResult> run(std::string_view command,
                                                   const nlohmann::json& args) override;

  private:
    SettingsStore& store_;
    std::mutex load_lock_;
    bool loaded_ = false;
};

}  // namespace zorvane::platform
