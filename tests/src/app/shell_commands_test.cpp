// The shell's commands through the same runner the command line uses, against a real
// data folder.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/app/call_command.h"
#include "src/app/setup_app.h"
#include "src/platform/opener.h"
#include "tests/support/command_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::app {
namespace {

// Records what it was asked to show, or refuses with a set message.
class RecordingOpener final : public platform::Opener {
  public:
    std::vector<std::filesystem::path> revealed;
    std::optional<std::string> refusal;

    std::expected<void, std::string> reveal_file(const std::filesystem::path& file) override {
        if (refusal) {
            return std::unexpected(*refusal);
        }
        revealed.push_back(file);
        return {};
    }
    std::expected<void, std::string> open_url(std::string_view) override { return {}; }
};

class ShellCommands : public testing::CommandFixture {
  protected:
    std::unique_ptr<platform::Opener> make_opener() override {
        auto recording = std::make_unique<RecordingOpener>();
        opener = recording.get();
        return recording;
    }

    std::vector<nlohmann::json> log_lines(const std::string& file) {
        std::vector<nlohmann::json> lines;
        for (const auto& line : testing::read_lines(data / "logs" / file)) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    RecordingOpener* opener = nullptr;
};

TEST_F(ShellCommands, SetupNamesTheFoldersAndStartsTheLog) {
    ASSERT_TRUE(context->folders.has_value());
    EXPECT_EQ(context->folders->logs, data.path() / "logs");
    const auto lines = log_lines("sablewick.log");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0]["message"], "started");
}

TEST_F(ShellCommands, LogLinesWithAndWithoutData) {
    EXPECT_EQ(
        call_command(*context, "app_log", R"({"level":"info","source":"t","message":"no data"})"),
        CommandReply("null"));
    EXPECT_EQ(call_command(*context, "app_log",
                           R"({"level":"info","source":"t","message":"null data","data":null})"),
              CommandReply("null"));
    EXPECT_EQ(
        call_command(
            *context, "app_log",
            R"({"level":"warn","source":"t","message":"with data","data":{"b":[1,2],"a":"x"}})"),
        CommandReply("null"));
    EXPECT_EQ(
        call_command(*context, "sync_log", R"({"level":"error","source":"s","message":"synced"})"),
        CommandReply("null"));

    const auto app = log_lines("sablewick.log");
    ASSERT_EQ(app.size(), 4U);
    EXPECT_FALSE(app[1].contains("data"));
    EXPECT_FALSE(app[2].contains("data"));
    EXPECT_EQ(app[3]["data"], nlohmann::json::parse(R"({"a":"x","b":[1,2]})"));
    EXPECT_EQ(app[3]["level"], "warn");
    const auto sync = log_lines("books-sync.log");
    ASSERT_EQ(sync.size(), 1U);
    EXPECT_EQ(sync[0]["message"], "synced");
}

TEST_F(ShellCommands, RefusedArgumentsWriteNothing) {
    EXPECT_EQ(call_command(*context, "app_log", R"({"level":"info","source":7,"message":"m"})"),
              std::unexpected(std::string(
                  "invalid args `source` for command `app_log`: invalid type: integer `7`, "
                  "expected a string")));
    EXPECT_EQ(log_lines("sablewick.log").size(), 1U);
}

TEST_F(ShellCommands, RevealGoesThroughTheOpener) {
    EXPECT_EQ(call_command(*context, "sync_log_reveal", ""), CommandReply("null"));
    ASSERT_EQ(opener->revealed.size(), 1U);
    EXPECT_EQ(opener->revealed[0], data.path() / "logs" / "books-sync.log");
    EXPECT_EQ(log_lines("books-sync.log").at(0)["message"], "log folder opened");

    opener->refusal = "no file manager";
    EXPECT_EQ(call_command(*context, "app_log_reveal", "{}"),
              std::unexpected(std::string("no file manager")));
}

TEST_F(ShellCommands, SavedReplyAnswersItsPath) {
    const auto reply =
        call_command(*context, "app_log_save_reply", R"({"name":"ledgers","text":"<ENVELOPE/>"})");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const auto path = nlohmann::json::parse(*reply).get<std::string>();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), data.path() / "logs" / "replies");
    EXPECT_EQ(testing::read_file(path), "<ENVELOPE/>");
}

TEST_F(ShellCommands, WriteTextFileRunsOnThePool) {
    const auto target = data / "out" / "deep" / "file.txt";
    const std::string arguments =
        nlohmann::json{{"destPath", target.string()}, {"contents", "é\n"}}.dump();
    EXPECT_EQ(call_command(*context, "write_text_file", arguments), CommandReply("null"));
    EXPECT_EQ(testing::read_file(target), "é\n");
    EXPECT_EQ(call_command(*context, "write_text_file", R"({"destPath":"   ","contents":""})"),
              std::unexpected(std::string("dest_path is required")));
}

TEST_F(ShellCommands, ArgumentTextFaults) {
    EXPECT_EQ(call_command(*context, "app_log", "{"),
              std::unexpected(std::string("the arguments are not valid JSON")));
    EXPECT_EQ(call_command(*context, "app_log", std::string(200, '[')),
              std::unexpected(std::string("the arguments are nested deeper than 128 levels")));
}

TEST(HeadlessShell, RevealAnswersThatThereIsNoDesktop) {
    testing::TempFolder data;
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    ASSERT_TRUE(setup_app(context, {data.path()}).has_value());
    // The answer says where the log is, so the person can open it themselves.
    ASSERT_TRUE(log.folder().has_value());
    EXPECT_EQ(call_command(context, "app_log_reveal", "{}"),
              std::unexpected("Not available in the browser: open " + log.folder()->string() +
                              " yourself"));
}

}  // namespace
}  // namespace zorvane::app
