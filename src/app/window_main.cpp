// The zorvane-window program: the desktop window. `zorvane` without a subcommand becomes
// this program with the same arguments; it may also be started directly.
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "src/app/run.h"
#include "src/platform/process_control.h"
#include "src/util/app_version.h"
#include "src/util/file_mode.h"

int main(int argc, char** argv) {
    zorvane::util::keep_new_files_private();
    zorvane::platform::remember_command_line(argc, argv);
    CLI::App app{"Zorvane: a desktop companion for books kept in TallyPrime (the window)"};
    app.set_version_flag("--version", std::string(zorvane::util::app_version()));
    std::optional<std::string> data_folder;
    app.add_option("--data", data_folder, "The data folder of the desktop window");
    CLI11_PARSE(app, argc, argv);
    return zorvane::app::run(
        {data_folder ? std::optional<std::filesystem::path>(*data_folder) : std::nullopt});
}
