// The two interactive ways the program runs: the desktop window ("zorvane") and the page
// served over loopback HTTP ("zorvane serve"). Both build the same shell (plug-ins in a
// fixed order, the chat database opened and migrated, events), run the same set-up, and
// hand every application command to the same invoke_handler as `zorvane call` does.
#pragma once

#include <filesystem>
#include <optional>

namespace zorvane::app {

struct RunOptions {
    // Replaces the per-user data folder (the command line's --data).
    std::optional<std::filesystem::path> data_folder;
};

// Opens the window "main" and runs until it closes. Returns the process's exit code.
[[nodiscard]] int run(const RunOptions& options);

// Serves the page on 127.0.0.1:`port` (0 picks a free port), prints its address with the
// token, and runs until SIGINT or SIGTERM. Returns the process's exit code.
[[nodiscard]] int run_serve(const RunOptions& options, int port);

}  // namespace zorvane::app
