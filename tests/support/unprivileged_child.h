// Running a piece of a test without root's rights. Root may write into any folder, so a
// test of what happens without write access runs that piece in a child process as the
// nobody user (when the tests run as root) and gets back the text the piece produced.
#pragma once

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace zorvane::testing {

// The text `work` returned in the child, or "could not drop root rights" / "pipe failed".
// Everything the child must reach has to be open to other users.
inline std::string text_from_unprivileged_child(const std::function<std::string()>& work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string text;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            text = "could not drop root rights";
        } else {
            text = work();
        }
        (void)!::write(pipe_ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

}  // namespace zorvane::testing
