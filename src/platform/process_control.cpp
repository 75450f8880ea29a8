/*
 * Starts programs with this program's arguments in two ways: restart_program spawns a child from
 * the recorded command line and returns, while run_sibling_program replaces the process.
 * remember_command_line must run first, or a restart answers an error.
 */
#include "src/platform/process_control.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "src/util/system_error.h"

extern char** environ;

namespace zorvane::platform {
namespace {

std::mutex command_line_lock;
std::vector<std::string> command_line;

}  // namespace

void remember_command_line(int argc, char** argv) {
    const std::lock_guard guard(command_line_lock);
    command_line.assign(argv, argv + argc);
}

std::expected<pid_t, std::string> restart_program(const std::filesystem::path& program) {
    std::vector<std::string> arguments;
    {
        const std::lock_guard guard(command_line_lock);
        // A copy of its own gives the spawn writable strings without holding the lock.
        arguments = command_line;
    }
    if (arguments.empty()) {
        return std::unexpected(std::string("the command line was not recorded"));
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        // These pointers lead into arguments, which must stay unchanged until the spawn is done.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int status =
        posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (status != 0) {
        return std::unexpected(util::describe_errno(status));
    }
    return child;
}

std::string run_sibling_program(std::string_view name, int argc, char** argv) {
    std::error_code error;
    // The link names the running file, whatever argv[0] or the current folder says.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "cannot find this program's folder: " + util::describe_system_error(error);
    }
    const auto program = (self.parent_path() / name).string();
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    // Starts at 1 because the sibling's own path takes the place of argv[0].
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(argv[index]);
    }
    arguments.push_back(nullptr);
    ::execve(program.c_str(), arguments.data(), environ);
    return "cannot start " + program + ": " + util::describe_errno(errno);
}

}  // namespace zorvane::platform
