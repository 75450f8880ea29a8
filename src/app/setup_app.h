// The set-up step that runs once before the first command: names the per-user folders and
// prepares the application log. Every mode (window, serve, call) runs it the same way.
// It reads "settings.json" into the TallyPrime state and opens the documents database;
// the background workers join it here. `zorvane call` leaves the database to the first
// command that uses it (open_documents), so a command such as tally_get_config opens none.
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
    // Whether set-up opens the documents database (and starts the request log) itself, or
    // leaves it to the first command that uses it. The window and serve open it at once
    // whatever this says: their background tasks use it from the start.
    bool open_documents_now = true;
};

// A log folder that cannot be created leaves the log silent; a documents database that
// cannot be opened (or no data folder at all) ends set-up with "documents init failed: "
// and the reason, and no command may run then.
[[nodiscard]] std::expected<void, std::string> setup_app(AppContext& context,
                                                         const SetupOptions& options);

// The run's documents database: opened (and the request log started) by the first caller,
// the same state afterwards. Safe from any thread. Fails with "documents init failed: " and
// the reason, as set-up would have; a later call tries again.
[[nodiscard]] std::expected<documents::DocumentsState*, std::string> open_documents(
    AppContext& context);

}  // namespace zorvane::app
