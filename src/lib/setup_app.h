// The set-up step that runs once before the first command: names the per-user folders and
// prepares the application log. Every mode (window, serve, call) runs it the same way.
// Later steps (settings, documents database, background workers) join it here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "src/lib/app_context.h"

namespace zorvane::lib {

struct SetupOptions {
    // Replaces the per-user data folder (the command line's --data).
    std::optional<std::filesystem::path> data_folder;
};

// A data folder that cannot be named or a log folder that cannot be created leaves the
// log silent; neither ends set-up.
[[nodiscard]] std::expected<void, std::string> setup_app(AppContext& context,
                                                         const SetupOptions& options);

}  // namespace zorvane::lib
