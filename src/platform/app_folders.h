// The per-user folders named after the application identifier. Data lives in
// $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>); logs in its "logs"
// subfolder. A data folder given on the command line replaces the whole lookup.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvane::platform {

struct AppFolders {
    std::filesystem::path data;
    std::filesystem::path logs;
};

// Names the folders without creating them. Fails when neither XDG_DATA_HOME nor HOME
// gives an absolute folder and no override is given.
[[nodiscard]] std::expected<AppFolders, std::string> resolve_app_folders(
    const std::optional<std::filesystem::path>& data_override = std::nullopt);

// The per-user cache folder: $XDG_CACHE_HOME/<identifier> (default
// ~/.cache/<identifier>). Named, not created. Fails like resolve_app_folders.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_cache_folder();

}  // namespace zorvane::platform
