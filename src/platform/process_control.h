// Starting the program again, with the command line it was started with. The running mode
// first ends its own loop (the window closes, the server stops and frees its port), then
// calls restart_program and exits.
#pragma once

#include <expected>
#include <string>

#include <sys/types.h>

namespace zorvane::platform {

// Keeps the command line for restart_program; called once at the start of main.
void remember_command_line(int argc, char** argv);

// Starts a new process of this program with the remembered command line and the same
// environment, and answers its process id; the caller then exits.
[[nodiscard]] std::expected<pid_t, std::string> restart_program();

}  // namespace zorvane::platform
