// The built `zorvane` program run as a separate process, its data under a test's folder.
#pragma once

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::testing {

struct ZorvaneRun {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the program through the shell with XDG_DATA_HOME inside the test's folder, so no
// run touches the real per-user folders.
inline ZorvaneRun run_zorvane(const TempFolder& folder, const std::string& arguments) {
    const auto out = folder / "stdout";
    const auto err = folder / "stderr";
    const std::string command = "XDG_DATA_HOME='" + (folder / "xdg").string() +
                                "' '" ZORVANE_BINARY "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    return ZorvaneRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace zorvane::testing
