// The set-up step that runs once before the first command: names the per-user folders and
// prepares the application log. Every mode (window, serve, call) runs it the same way.
// It reads "settings.json" into the TallyPrime state and opens the documents database;
// the background workers join it here.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "src/app/app_context.h"

namespace zorvane::app {

struct SetupOptions {
    // Replaces the per-user data folder (the command line's --data).
    std::optional<std::filesystem::path> data_folder;
    // Whether the background loops start (the request log's upload, the document worker).
    // The window and serve modes start them; the one-shot `call` stores its request-log
    // entries but starts nothing that outlives the command.
    bool background_tasks = false;
};

// A log folder that cannot be created leaves the log silent; a documents database that
// cannot be opened (or no data folder at all) ends set-up with "documents init failed: "
// and the reason, and no command may run then.
[[nodiscard]] std::expected<void, std::string> setup_app(AppContext& context,
                                                         const SetupOptions& options);

}  // namespace zorvane::app
