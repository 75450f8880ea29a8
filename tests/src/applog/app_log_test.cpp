/*
 * Tests the JSON-lines log against real files in temporary folders. Line formatting is checked as
 * a plain string through format_log_line; the other tests write through an AppLog and read the
 * files back from disk. An AppLog has no folder until set_folder or init_applog gives it one, and
 * lines sent before that are lost. app_log writes to sablewick.log and sync_log to books-sync.log,
 * and a file that has grown to the threshold is moved aside to a .1 name before the next line goes
 * in.
 */
#include "src/applog/app_log.h"

#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/applog/log_commands.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::applog {
namespace {

using testing::read_file;
using testing::read_lines;
using testing::TempFolder;
using testing::write_file;

// A log whose folder is a fresh temporary folder.
struct ReadyLog {
    // Declared before the log, so it exists when the constructor hands over its path and is
    // destroyed only after the log.
    TempFolder folder;
    AppLog log;
    ReadyLog() { log.set_folder(folder.path()); }
    [[nodiscard]] std::vector<std::string> lines(const std::string& name) const {
        return read_lines(folder / name);
    }
};

// Checks that every object in the value lists its keys in byte order.
bool keys_sorted_everywhere(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        std::string previous;
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            // The flag is needed because previous starts out empty: without it a leading empty key
            // would compare as not greater and fail. std::string compares by unsigned byte value,
            // which gives the byte order wanted here.
            if (!first && key <= previous) {
                return false;
            }
            first = false;
            previous = key;
            if (!keys_sorted_everywhere(member)) {
                return false;
            }
        }
    }
    // Elements may stand in any order themselves; the walk goes on only to reach objects nested
    // inside them.
    if (value.is_array()) {
        for (const auto& element : value) {
            if (!keys_sorted_everywhere(element)) {
                return false;
            }
        }
    }
    // Strings, numbers, booleans and null hold no keys, so they pass.
    return true;
}

TEST(LogLine, KeysSortedAtEveryDepthAndAbsentDataLeftOut) {
    // Parsed into an order-keeping type so the check sees the file's own order.
    auto with_data = nlohmann::ordered_json::parse(
        format_log_line("2026-12-16T09:30:05.123+05:30", "info", "t", "m",
                        nlohmann::json::parse(R"({"b":1,"a":{"z":true,"c":[{"y":1,"x":2}]}})")));
    EXPECT_TRUE(keys_sorted_everywhere(with_data));
    // The exact text pins what the walk cannot: "data" sits between "at" and "level" because the
    // outer keys are sorted too, and numbers and booleans keep their JSON types.
    EXPECT_EQ(
        with_data.dump(),
        R"({"at":"2026-12-16T09:30:05.123+05:30","data":{"a":{"c":[{"x":2,"y":1}],"z":true},"b":1},"level":"info","message":"m","source":"t"})");

    // A JSON null and a missing value give the same line, with no "data" key at all rather than
    // "data":null.
    EXPECT_EQ(format_log_line("T", "warn", "s", "m", nlohmann::json(nullptr)),
              R"({"at":"T","level":"warn","message":"m","source":"s"})");
    EXPECT_EQ(format_log_line("T", "info", "s", "m", std::nullopt),
              R"({"at":"T","level":"info","message":"m","source":"s"})");
}

TEST(LogLine, EscapesLineBreaksKeepsUtf8AndReplacesInvalidBytes) {
    const auto line = format_log_line("T", "info", "s", "two\nlines \u20B9 bad\xFF", std::nullopt);
    EXPECT_EQ(line,
              "{\"at\":\"T\",\"level\":\"info\",\"message\":\"two\\nlines \u20B9 "
              "bad\uFFFD\",\"source\":\"s\"}");
    // Readers split the file at line breaks, so a raw one inside a message would turn one record
    // into two broken ones.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(AppLog, AppendsOneTimestampedLinePerCall) {
    ReadyLog ready;
    app_log(ready.log, "info", "ui", "saved", nlohmann::json{{"count", 2}});
    sync_log(ready.log, "error", "books-sync", "failed", std::nullopt);
    const auto app_lines = ready.lines("sablewick.log");
    ASSERT_EQ(app_lines.size(), 1u);
    const auto parsed = nlohmann::json::parse(app_lines[0]);
    // The time needs exactly three digits of milliseconds and a numeric offset such as +05:30; a
    // "Z" for UTC would not match.
    EXPECT_TRUE(
        std::regex_match(parsed["at"].get<std::string>(),
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
    EXPECT_EQ(parsed["data"], (nlohmann::json{{"count", 2}}));
    EXPECT_EQ(nlohmann::json::parse(ready.lines("books-sync.log").at(0))["message"], "failed");
    // The closing line break matters because the next append starts right where this one ended.
    EXPECT_EQ(read_file(ready.folder / "sablewick.log").back(), '\n');
}

// The first line is dropped rather than held back: after the folder is set and "kept" is written,
// the file has one line, not two. The refused second folder must also stay without a file.
TEST(AppLog, DropsLinesUntilTheFolderIsKnownThenKeepsTheFirstFolder) {
    AppLog log;
    TempFolder first;
    TempFolder second;
    log.append("sablewick.log", "info", "s", "dropped");
    EXPECT_FALSE(log.folder().has_value());
    EXPECT_TRUE(log.set_folder(first.path()));
    EXPECT_FALSE(log.set_folder(second.path()));
    log.append("sablewick.log", "info", "s", "kept");
    EXPECT_EQ(read_lines(first / "sablewick.log").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(second / "sablewick.log"));
}

// The threshold is 10 * 1024 * 1024 = 10,485,760 bytes, compared with the size before the new line
// is added. At 10,485,759 the append itself takes the file past the threshold, yet nothing moves
// until a later write.
TEST(Rotation, HappensAtTenMebibytesAndNotABeforeIt) {
    struct Case {
        std::uintmax_t size;
        bool rotated;
    };
    for (const auto& [size, rotated] : {Case{10'485'759, false}, Case{10'485'760, true}}) {
        ReadyLog ready;
        write_file(ready.folder / "sablewick.log", std::string(size, 'x'));
        ready.log.append("sablewick.log", "info", "s", "next");
        EXPECT_EQ(std::filesystem::exists(ready.folder / "sablewick.1.log"), rotated) << size;
        const auto current = std::filesystem::file_size(ready.folder / "sablewick.log");
        // After a rotation the current file holds just the new line, well under 1000 bytes;
        // without one it still holds the ten mebibytes of filler.
        EXPECT_EQ(current < 1000, rotated) << size;
    }
}

// The order of the moves matters: .1 must become .2 before the current file becomes .1, or "old
// one" would be overwritten. The former .2 is given up, so three files remain and not four.
TEST(Rotation, ShiftsTheFirstRotatedFileToTheSecond) {
    ReadyLog ready;
    write_file(ready.folder / "books-sync.1.log", "old one\n");
    write_file(ready.folder / "books-sync.2.log", "old two\n");
    write_file(ready.folder / "books-sync.log", std::string(rotation_threshold_bytes, 'x'));
    ready.log.append("books-sync.log", "info", "s", "fresh");
    EXPECT_EQ(read_file(ready.folder / "books-sync.2.log"), "old one\n");
    EXPECT_EQ(std::filesystem::file_size(ready.folder / "books-sync.1.log"),
              rotation_threshold_bytes);
    EXPECT_EQ(ready.lines("books-sync.log").size(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ready.folder.path()), {}), 3);
}

// Each thread tags its lines with its own number and a counter, so a lost, doubled or torn line
// shows up afterwards. At about 120 bytes a line, 40,000 lines come to some 4.8 MB, below the
// rotation threshold, so they all stay in one file.
TEST(AppLog, ConcurrentWritersNeverInterleaveLines) {
    ReadyLog ready;
    constexpr int threads = 8;
    constexpr int lines_per_thread = 5000;
    {
        // The inner scope ends before the file is read, and each jthread joins in its destructor,
        // so the writers are done by then.
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < threads; ++writer) {
            writers.emplace_back([&, writer] {
                for (int line = 0; line < lines_per_thread; ++line) {
                    ready.log.append("sablewick.log", "info", "thread", "line",
                                     nlohmann::json{{"writer", writer}, {"line", line}});
                }
            });
        }
    }
    const auto lines = ready.lines("sablewick.log");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * lines_per_thread));
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        const auto parsed =
            nlohmann::json::parse(line);  // throws, failing the test, on a torn line
        seen.emplace(parsed["data"]["writer"].get<int>(), parsed["data"]["line"].get<int>());
    }
    // The count already matches, so equal sizes mean that no (writer, line) pair occurs twice.
    EXPECT_EQ(seen.size(), lines.size());
}

TEST(InitApplog, CreatesTheFolderAndWritesStarted) {
    TempFolder root;
    AppLog log;
    init_applog(log, root / "deep/logs", "0.1.0");
    const auto lines = read_lines(root / "deep/logs/sablewick.log");
    ASSERT_EQ(lines.size(), 1u);
    const auto parsed = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(parsed["message"], "started");
    EXPECT_EQ(parsed["source"], "app");
    EXPECT_EQ(parsed["data"], (nlohmann::json{{"version", "0.1.0"}}));
}

// The parent of the wanted folder is a regular file, so creating it must fail; init_applog returns
// normally and leaves the log without a folder.
TEST(InitApplog, AFolderThatCannotBeCreatedLeavesTheLogNotReady) {
    TempFolder root;
    write_file(root / "file", "not a folder");
    AppLog log;
    init_applog(log, root / "file/logs", "0.1.0");
    EXPECT_FALSE(log.folder().has_value());
}

TEST(RevealLog, NotReadyFailsAndAMissingFileIsCreatedFirst) {
    AppLog not_ready;
    int reveals = 0;
    const RevealFile count_reveals =
        [&](const std::filesystem::path&) -> std::expected<void, std::string> {
        ++reveals;
        return {};
    };
    // The readiness check comes before the callback, so the counter must still be zero below.
    EXPECT_EQ(sync_log_reveal(not_ready, count_reveals).error(), "The log folder is not ready.");
    sync_log(not_ready, "info", "s", "m", std::nullopt);  // silently nothing
    EXPECT_EQ(reveals, 0);

    ReadyLog ready;
    std::filesystem::path revealed;
    const RevealFile remember =
        [&](const std::filesystem::path& path) -> std::expected<void, std::string> {
        revealed = path;
        return {};
    };
    // There is no file to show yet, so the call writes a "log folder opened" line to create it and
    // then passes its path to the callback.
    ASSERT_TRUE(app_log_reveal(ready.log, remember).has_value());
    EXPECT_EQ(revealed, ready.folder / "sablewick.log");
    const auto lines = ready.lines("sablewick.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["message"], "log folder opened");

    ASSERT_TRUE(app_log_reveal(ready.log, remember).has_value());
    EXPECT_EQ(ready.lines("sablewick.log").size(), 1u);  // an existing file is revealed as it is

    const RevealFile refuse = [](const std::filesystem::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no file manager"));
    };
    // The callback's own error text comes back unchanged. The line checked next is there despite
    // the failure, since the file is created before the callback runs.
    EXPECT_EQ(sync_log_reveal(ready.log, refuse).error(), "no file manager");
    EXPECT_EQ(nlohmann::json::parse(ready.lines("books-sync.log").at(0))["source"], "books-sync");
}

}  // namespace
}  // namespace zorvane::applog
