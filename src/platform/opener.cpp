/*
 * Answers requests to show a file or open a link when there is no window. One implementation
 * refuses both; the other starts a chosen program with the link and refuses to reveal files. The
 * factory at the end picks one from the environment.
 */
#include "src/platform/opener.h"

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <system_error>

#include <spawn.h>
#include <sys/wait.h>

#include "src/util/system_error.h"

extern char** environ;

namespace zorvane::platform {

std::string no_desktop_reveal_text(const std::filesystem::path& file) {
    return "Not available in the browser: open " + file.parent_path().string() + " yourself";
}

std::expected<void, std::string> HeadlessOpener::reveal_file(const std::filesystem::path& file) {
    return std::unexpected(no_desktop_reveal_text(file));
}

std::expected<void, std::string> HeadlessOpener::open_url(std::string_view) {
    return std::unexpected(std::string(no_desktop_open_message));
}

std::expected<void, std::string> ProgramOpener::reveal_file(const std::filesystem::path& file) {
    return std::unexpected(no_desktop_reveal_text(file));
}

std::expected<void, std::string> ProgramOpener::open_url(std::string_view url) {
    std::string program = program_.string();
    std::string argument(url);
    // The argument list needs writable, null-terminated strings, hence the local copies; the view
    // `url` need not end in a null.
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failed = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ);
    // posix_spawn returns the error number instead of setting errno.
    if (failed != 0) {
        return std::unexpected(util::describe_errno(failed));
    }
    // Reaped in the background: the caller goes on while the program plays the browser.
    try {
        // `child` is captured by value because this function returns before the thread ends.
        // Without the wait, an exited child would stay a zombie while this process runs.
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Opened all the same; the child is reaped when the program ends.
    }
    return {};
}

std::unique_ptr<Opener> headless_mode_opener() {
    const char* program = std::getenv(test_opener_variable);
    // A variable set to nothing counts as unset.
    if (program != nullptr && *program != '\0') {
        return std::make_unique<ProgramOpener>(program);
    }
    return std::make_unique<HeadlessOpener>();
}

}  // namespace zorvane::platform
