// The built `zorvane call` program, run as a separate process.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace {

// The exit code is -1 when the program did not end by exiting, for example when a signal killed
// it.
struct Run {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the program through the shell with XDG_DATA_HOME inside the test's folder, so no
// run touches the real per-user folders.
Run run_zorvane(const zorvane::testing::TempFolder& folder, const std::string& arguments) {
    // Each stream goes to its own file, so a test can require that an error left standard output
    // empty.
    const auto out = folder / "stdout";
    const auto err = folder / "stderr";
    // The arguments go in unquoted so that the shell splits them into words. Each test therefore
    // puts its own single quotes around JSON and paths.
    const std::string command = "XDG_DATA_HOME='" + (folder / "xdg").string() +
                                "' '" ZORVANE_BINARY "' " + arguments + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, and WEXITSTATUS means something only
    // when WIFEXITED holds. Both files are read after the program has ended, so they are complete.
    return Run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, zorvane::testing::read_file(out),
               zorvane::testing::read_file(err)};
}

TEST(CallRunner, UnknownCommandIsNotFound) {
    zorvane::testing::TempFolder folder;
    const auto run = run_zorvane(folder, "call Tally_status");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Command Tally_status not found\n");
}

TEST(CallRunner, AppLogPrintsNullAndWritesTheLine) {
    zorvane::testing::TempFolder folder;
    const auto data = folder / "data";
    const auto run = run_zorvane(
        folder, "call app_log '{\"level\":\"info\",\"source\":\"t\",\"message\":\"m\"}' --data '" +
                    data.string() + "'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");
    // The command's own line is the second of two. The size is asserted first because lines[1] on
    // a shorter log would read past the end.
    const auto lines = zorvane::testing::read_lines(data / "logs" / "sablewick.log");
    ASSERT_EQ(lines.size(), 2U);
    const auto line = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["source"], "t");
    EXPECT_EQ(line["message"], "m");
}

TEST(CallRunner, DataFolderFromTheEnvironment) {
    zorvane::testing::TempFolder folder;
    const auto run = run_zorvane(
        folder, "call sync_log '{\"level\":\"info\",\"source\":\"t\",\"message\":\"env\"}'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // With no --data option the folder is found under XDG_DATA_HOME, and the books-sync log holds
    // just this one line.
    const auto lines = zorvane::testing::read_lines(
        folder / "xdg" / "app.zorvane.desktop.tallybooks" / "logs" / "books-sync.log");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["message"], "env");
}

TEST(CallRunner, CommandFailurePrintsTheMessage) {
    zorvane::testing::TempFolder folder;
    // The source and message keys are absent too, yet the reply names `level`.
    const auto run = run_zorvane(folder, "call app_log '{\"level\":1}'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "invalid args `level` for command `app_log`: invalid type: integer `1`, expected a "
              "string\n");
}

TEST(CallRunner, StringReplyIsJson) {
    zorvane::testing::TempFolder folder;
    const auto run = run_zorvane(
        folder, "call app_log_save_reply '{\"name\":\"x\",\"text\":\"<A/>\"}' --data '" +
                    (folder / "data").string() + "'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A string reply is printed in JSON quotes, so it must be parsed before it can serve as a
    // path.
    const auto path = nlohmann::json::parse(run.out).get<std::string>();
    EXPECT_EQ(zorvane::testing::read_file(path), "<A/>");
}

}  // namespace
