// The zorvane program: the headless `serve` mode and the `call` runner run here; the
// desktop window is the program "zorvane-window" beside this one, which `zorvane` without a
// subcommand becomes (same process, same arguments). Keeping the window in its own program
// means `call` and `serve` load none of GTK, WebKitGTK and their hundred and more shared
// libraries, which would otherwise be most of the cost of every `zorvane call`.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "src/app/app_context.h"
#include "src/app/call_command.h"
#include "src/app/run.h"
#include "src/app/setup_app.h"
#include "src/applog/app_log.h"
#include "src/platform/opener.h"
#include "src/platform/process_control.h"
#include "src/util/app_version.h"
#include "src/util/file_mode.h"
#include "src/util/text.h"

namespace {

// Outside text (a message can quote a path or TallyPrime) shown on a terminal: control
// characters appear escaped instead of acting on the terminal.
void print_failure(std::string_view message) {
    std::cerr << zorvane::util::escape_control_chars(message) << '\n';
}

// Runs set-up without a window, then the commands in order; prints each JSON reply on a
// line of its own (exit 0), or stops at the first failure and prints its message (standard
// error, exit 1). Arguments "-" are read from standard input.
int run_call(const std::vector<std::string>& words,
             const std::optional<std::filesystem::path>& data_folder) {
    auto steps = zorvane::app::read_call_steps(words);
    if (auto read = zorvane::app::read_input_arguments(steps, std::cin); !read) {
        print_failure(read.error());
        return 1;
    }
    zorvane::app::AppContext context(zorvane::applog::process_app_log(),
                                     zorvane::platform::headless_mode_opener());
    // The documents database waits for the first command that uses it.
    zorvane::app::SetupOptions options{data_folder};
    options.open_documents_now = false;
    if (auto ready = zorvane::app::setup_app(context, options); !ready) {
        print_failure(ready.error());
        return 1;
    }
    return zorvane::app::run_call_steps(context, steps, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    zorvane::util::keep_new_files_private();
    zorvane::platform::remember_command_line(argc, argv);
    CLI::App app{"Zorvane: a desktop companion for books kept in TallyPrime"};
    app.set_version_flag("--version", std::string(zorvane::util::app_version()));

    std::vector<std::string> call_words;
    std::optional<std::string> data_folder;
    auto* call = app.add_subcommand(
        "call", "Run commands without a window and print their JSON replies, one per line");
    call->add_option("commands", call_words,
                     "NAME [JSON] [NAME [JSON] ...]: each command's name and its arguments as one "
                     "JSON object (default {}); - reads one command's arguments from standard "
                     "input")
        ->required();
    call->add_option("--data", data_folder,
                     "The data folder (default: $XDG_DATA_HOME/" +
                         std::string(zorvane::util::app_identifier) + ")");

    int port = 0;
    std::optional<std::string> serve_data_folder;
    auto* serve = app.add_subcommand(
        "serve", "Serve the page and its command bridge on 127.0.0.1 behind a per-run token");
    serve->add_option("--port", port, "The port to listen on (default: any free port)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--data", serve_data_folder, "The data folder");

    std::optional<std::string> window_data_folder;
    app.add_option("--data", window_data_folder, "The data folder of the desktop window");
    // The window program reads the same options itself.

    CLI11_PARSE(app, argc, argv);
    const auto folder_of = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::filesystem::path>(*text) : std::nullopt;
    };
    if (call->parsed()) {
        return run_call(call_words, folder_of(data_folder));
    }
    if (serve->parsed()) {
        return zorvane::app::run_serve({folder_of(serve_data_folder)}, port);
    }
    std::cerr << zorvane::platform::run_sibling_program(zorvane::platform::window_program_name,
                                                        argc, argv)
              << '\n';
    return 1;
}
