// The built `zorvane call` program, run as a separate process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/wait.h>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/fakes/fake_xml.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"
#include "tests/src/app/zorvane_process.h"

namespace {

using Run = zorvane::testing::ZorvaneRun;
using zorvane::testing::run_zorvane;

// Command names match exactly, so the capital T makes this one unknown even though `tally_status`
// exists. The error goes to standard error alone, and standard output stays empty for replies.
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
    const auto lines = zorvane::testing::read_lines(data / "logs" / "sablewick.log");
    // The new log file holds one line ahead of the command's own, so the entry is at index 1. The
    // ASSERT ends the test before that index could run past the end.
    ASSERT_EQ(lines.size(), 2U);
    const auto line = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(line["level"], "info");
    EXPECT_EQ(line["source"], "t");
    EXPECT_EQ(line["message"], "m");
}

// No `--data` is given here, so the folder has to come from the environment, and the log turns up
// below `xdg` in the temporary folder.
TEST(CallRunner, DataFolderFromTheEnvironment) {
    zorvane::testing::TempFolder folder;
    const auto run = run_zorvane(
        folder, "call sync_log '{\"level\":\"info\",\"source\":\"t\",\"message\":\"env\"}'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = zorvane::testing::read_lines(
        folder / "xdg" / "app.zorvane.desktop.tallybooks" / "logs" / "books-sync.log");
    // Unlike the app log, this file holds the command's line alone, so the entry is at index 0.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["message"], "env");
}

// `source` and `message` are missing too, yet the wrong type of `level` is the one problem
// reported. The command's own error text is printed with a newline added, and the exit code is 1.
TEST(CallRunner, CommandFailurePrintsTheMessage) {
    zorvane::testing::TempFolder folder;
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
    // The reply is printed as a JSON string, quotes included, so it must be parsed before it can
    // serve as a path.
    const auto path = nlohmann::json::parse(run.out).get<std::string>();
    EXPECT_EQ(zorvane::testing::read_file(path), "<A/>");
}

// A one-shot call opens the documents database only for a command that uses it: the
// settings and log commands leave none behind.
TEST(CallRunner, OnlyCommandsThatUseTheDocumentsDatabaseOpenIt) {
    struct Case {
        // Pasted into a shell command line as it stands, so JSON arguments carry their own single
        // quotes.
        std::string command;
        // Whether `documents.db` must exist once the command has ended.
        bool opens;
    };
    const Case cases[] = {
        {"tally_get_config", false},
        {"tally_status", false},
        {"tally_set_company '{\"company\":\"Acme\"}'", false},
        {"app_log '{\"level\":\"info\",\"source\":\"t\",\"message\":\"m\"}'", false},
        {"task_counts", true},
        {"document_queue_pause", true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.command);
        // A new folder for each case: a database left by an earlier case would break the ones that
        // expect none.
        zorvane::testing::TempFolder folder;
        const auto data = folder / "data";
        const auto run = run_zorvane(folder, "call " + item.command + " --data '" + data.string() + "'");
        // Without this check, a command that failed early would leave no database and still
        // satisfy the `false` cases.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(std::filesystem::exists(data / "documents" / "documents.db"), item.opens);
    }
}

// A documents database that cannot be opened fails the commands that use it, with the text
// set-up gives, and only those.
TEST(CallRunner, ADatabaseThatCannotBeOpenedFailsOnlyTheCommandsThatUseIt) {
    zorvane::testing::TempFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directories(data);
    // A plain file under the name of the documents folder makes creating that folder fail,
    // whatever rights the test runs with.
    zorvane::testing::write_file(data / "documents", "a file where the documents folder should be");
    const std::string on_data = " --data '" + data.string() + "'";

    const auto settings = run_zorvane(folder, "call tally_get_config" + on_data);
    EXPECT_EQ(settings.exit_code, 0) << settings.err;
    // There is no settings file in this folder, so these are the default host and port.
    EXPECT_EQ(settings.out, "[\"localhost\",9000]\n");

    const auto tasks = run_zorvane(folder, "call tally_get_config '{}' task_counts" + on_data);
    EXPECT_EQ(tasks.exit_code, 1);
    // Replies are printed as the commands finish, so the first one is already out when
    // `task_counts` fails.
    EXPECT_EQ(tasks.out, "[\"localhost\",9000]\n");
    // Just the start of the message is compared, because the rest depends on the temporary path.
    EXPECT_TRUE(tasks.err.starts_with("documents init failed: Cannot create folder ")) << tasks.err;

    // A gated command stops before its status check sends anything.
    const auto groups = run_zorvane(folder, "call tally_get_groups '{\"company\":\"A\"}'" + on_data);
    EXPECT_EQ(groups.exit_code, 1);
    // The whole text equals the `task_counts` failure, so set-up stopped this command too; a
    // failed status check would have said that TallyPrime is not reachable.
    EXPECT_EQ(groups.err, tasks.err);
}

// The TallyPrime double serving the small company, and a data folder whose settings point
// at it.
struct CallAgainstTally : ::testing::Test {
    // Members are destroyed in reverse order: the double goes first, then the model set to serve
    // on it, and the folder last.
    zorvane::testing::TempFolder folder;
    std::unique_ptr<zorvane::fakes::FakeCompanyModel> model;
    std::unique_ptr<zorvane::fakes::FakeTally> fake;

    void SetUp() override {
        auto companies = zorvane::fakes::load_fake_companies_file(
            zorvane::fakes::small_company_fixture_path());
        // A fatal failure in SetUp also skips the test body, so no test runs with `model` or
        // `fake` still null.
        ASSERT_TRUE(companies.has_value());
        model = std::make_unique<zorvane::fakes::FakeCompanyModel>(std::move(*companies));
        auto started = zorvane::fakes::FakeTally::start();
        ASSERT_TRUE(started.has_value());
        fake = std::move(*started);
        model->serve_on(*fake);
        // The output stream below creates the file but not its folder, so the folder has to exist
        // first.
        std::filesystem::create_directories(folder / "data");
        std::ofstream(folder / "data" / "settings.json")
            << R"({"settings":{"tallyHost":"127.0.0.1","tallyPort":)" << fake->port() << "}}";
    }

    ::Run call(const std::string& arguments) {
        return run_zorvane(folder, "call " + arguments + " --data '" + (folder / "data").string() + "'");
    }

    // The TallyPrime calls the request log holds.
    int stored_requests() const {
        const auto path = folder / "data" / "documents" / "documents.db";
        sqlite3* database = nullptr;
        // Stays -1 when the database cannot be opened or queried, which keeps that case apart from
        // an empty table, where the count is 0.
        int count = -1;
        // Read-only mode without the create flag: a missing database is an error here and is not
        // made by looking for it.
        if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, "SELECT count(*) FROM tally_requests", -1, &statement,
                                   nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                count = sqlite3_column_int(statement, 0);
            }
            // The statement must be finalized before the database is closed. After a failed
            // prepare it is null, which SQLite accepts here.
            sqlite3_finalize(statement);
        }
        // Also reached when opening failed, since SQLite can hand back a handle that needs closing
        // even then.
        sqlite3_close(database);
        return count;
    }

    // The ID of every request the double received, in order.
    std::vector<std::string> requested_ids() const {
        std::vector<std::string> ids;
        for (const auto& request : fake->requests()) {
            // A request without an ID becomes "?", so it still takes its place in the order and
            // the count.
            ids.push_back(request.element_text("ID").value_or("?"));
        }
        return ids;
    }
};

TEST_F(CallAgainstTally, AGatedCommandInAFreshProcessChecksTheStatusFirst) {
    const auto run = call("tally_get_groups '{\"company\":\"ACME Traders\"}'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto groups = nlohmann::json::parse(run.out);
    ASSERT_TRUE(groups.is_array());
    EXPECT_EQ(groups.size(), 12U);
    // The first request is the status check; the other two belong to the command itself.
    EXPECT_EQ(requested_ids(), (std::vector<std::string>{"SDKListOfCompanies", "Group", "Ledger"}));

    // The status check's call is in the request log with the command's own.
    EXPECT_EQ(stored_requests(), 3);

    // The second call is a new process, so it must check the status again. Nothing kept from the
    // first run, in memory or in the shared data folder, answers in its place.
    fake->stop();
    const auto down = call("tally_get_groups '{\"company\":\"ACME Traders\"}'");
    EXPECT_EQ(down.exit_code, 1);
    EXPECT_EQ(down.out, "");
    EXPECT_EQ(down.err, "TallyPrime is not reachable\n");
}

TEST_F(CallAgainstTally, SeveralCommandsShareOneProcessAndItsGroupCache) {
    const auto run = call(
        "tally_check_status '{}' tally_get_groups '{\"company\":\"ACME Traders\"}' "
        "tally_get_groups '{\"company\":\"acme traders\"}' tally_get_config");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Standard output holds one line for each command's reply, so the line index is the command's
    // place in the call.
    const auto lines = zorvane::testing::read_lines(folder / "stdout");
    ASSERT_EQ(lines.size(), 4U) << run.out;
    EXPECT_EQ(lines[0], R"({"running":true,"company":null,"checked":true})");
    // The two company names differ in letter case only. They share one cache entry, so the second
    // command gets the same reply without asking again.
    EXPECT_EQ(lines[1], lines[2]);
    EXPECT_EQ(lines[3], R"(["127.0.0.1",)" + std::to_string(fake->port()) + "]");
    // Four commands cause three requests: one for the explicit status check, which also serves the
    // gated commands after it, and two for the first group listing.
    EXPECT_EQ(requested_ids(), (std::vector<std::string>{"SDKListOfCompanies", "Group", "Ledger"}));
}

// Commands are looked up as the run reaches them: `tally_get_company` has printed its null before
// the unknown name is met. `tally_get_config` never runs, or its reply would follow on standard
// output.
TEST_F(CallAgainstTally, TheFirstFailureEndsTheRun) {
    const auto run = call("tally_get_company tally_get_identity tally_get_config");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "null\n");
    EXPECT_EQ(run.err, "Command tally_get_identity not found\n");
}

TEST(CallRunner, ArgumentsFromStandardInput) {
    zorvane::testing::TempFolder folder;
    zorvane::testing::write_file(folder / "arguments.json",
                                 R"({"level":"info","source":"t","message":"from stdin"})");
    // The `-` belongs to `sync_log`, the word before it; `tally_get_config` runs without
    // arguments. With no `--data`, the log again lands under `xdg`.
    const auto run = run_zorvane(folder, "call tally_get_config sync_log - < '" +
                                             (folder / "arguments.json").string() + "'");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "[\"localhost\",9000]\nnull\n");
    EXPECT_NE(zorvane::testing::read_file(folder / "xdg" / "app.zorvane.desktop.tallybooks" /
                                          "logs" / "books-sync.log")
                  .find(R"("message":"from stdin")"),
              std::string::npos);
}

TEST(CallRunner, RefusalsArePrintedSafely) {
    zorvane::testing::TempFolder folder;
    // An empty folder name is refused rather than replaced by the environment's folder, even for a
    // command that does not use the documents database.
    const auto empty_data = run_zorvane(folder, "call tally_get_config --data ''");
    EXPECT_EQ(empty_data.exit_code, 1);
    EXPECT_EQ(empty_data.err, "documents init failed: the data folder given is empty\n");

    // A terminal would act on the escape character; it is shown escaped instead.
    const auto escaped = run_zorvane(folder, "call \"$(printf 'bad\\033]0;title\\007')\"");
    EXPECT_EQ(escaped.exit_code, 1);
    EXPECT_EQ(escaped.err, "Command bad\\u001b]0;title\\u0007 not found\n");
}

}  // namespace
