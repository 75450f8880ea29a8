// Starting the program again, with the command line it was started with. The running mode
// first ends its own loop (the window closes, the server stops and frees its port), then
// calls restart_program and exits.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zorvane::platform {

// Keeps the command line for restart_program; called once at the start of main.
void remember_command_line(int argc, char** argv);

// Starts `program` (this program itself, unless an update put a new version in place: see
// restart_program_path in update_install.h) with the remembered command line and the same
// environment, and answers its process id; the caller then exits.
[[nodiscard]] std::expected<pid_t, std::string> restart_program(
    const std::filesystem::path& program = "/proc/self/exe");

// The desktop window's program, installed beside `zorvane`.
inline constexpr std::string_view window_program_name = "zorvane-window";

// Replaces this process with the program `name` that lies in this program's own folder,
// with the same arguments after the program's name and the same environment. Returns only
// when that fails, with the reason.
[[nodiscard]] std::string run_sibling_program(std::string_view name, int argc, char** argv);

}  // namespace zorvane::platform
