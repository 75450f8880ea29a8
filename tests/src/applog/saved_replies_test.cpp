/*
 * Tests how raw replies are saved as XML files in a "replies" folder inside the log folder. A file
 * name is built from "replies-", a time stamp, a hyphen and the cleaned-up label, so sorting by
 * name also sorts by time. The small helpers for label, extension and stamp are tested alone
 * first, then app_log_save_reply is run on real folders. Each save also prunes the folder, and it
 * needs a log whose folder is set.
 */
#include "src/applog/saved_replies.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::applog {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Directory iteration has no set order, so the names are sorted to make the result repeatable.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Letters, digits, "_" and "-" stay, and even a dot becomes "-". Replacement goes by character and
// not by byte, so the four-byte emoji gives one hyphen. The label stops at 60 characters: 59
// letters and two accented ones leave room for just one hyphen.
TEST(SanitizeReplyName, KeepsSafeAsciiAndReplacesEveryOtherCharacter) {
    struct Case {
        std::string name;
        std::string label;
    };
    const Case cases[] = {
        {"ledger fetch/2024", "ledger-fetch-2024"},
        {"", ""},
        {"a_b-C.9", "a_b-C-9"},
        {"\u0932\u0947\u091C\u0930 x",
         "-----x"},  // one "-" per character outside ASCII, one for the space
        {"\U0001F600", "-"},
        {std::string(100, 'a'), std::string(60, 'a')},
        {std::string(59, 'a') + "\u00E9\u00E9", std::string(59, 'a') + "-"},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(sanitize_reply_name(name), label) << name;
    }
}

// The match is case-sensitive and looks at the last extension alone. A bare ".xml" counts as a
// name without an extension, as std::filesystem treats names whose only dot comes first.
TEST(HasXmlExtension, ComparesTheLastExtensionExactly) {
    EXPECT_TRUE(has_xml_extension("a/replies-x.xml"));
    EXPECT_TRUE(has_xml_extension("notes.tar.xml"));
    EXPECT_FALSE(has_xml_extension("notes.XML"));
    EXPECT_FALSE(has_xml_extension("notes.xml.bak"));
    EXPECT_FALSE(has_xml_extension("xml"));
    EXPECT_FALSE(has_xml_extension(".xml"));
}

// In a POSIX TZ value "+3" means three hours behind UTC. The time is 2025-12-16T00:00:00.999 UTC,
// so local time is 21:00 on the day before, and the colon in the offset -03:00 is replaced as
// well. tzset makes the C library read the changed variable.
TEST(ReplyStamp, ReplacesColonsAndDots) {
    ::setenv("TZ", "XYZ+3", 1);
    ::tzset();
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1765843200999));
    EXPECT_EQ(reply_stamp(when), "2025-12-15T21-00-00-999-03-00");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(SaveReply, WritesTheTextExactlyUnderTheStampAndLabel) {
    TempFolder folder;
    AppLog log;
    log.set_folder(folder.path());
    // The carriage return and the rupee sign would show up any line-end or encoding change made on
    // the way to disk.
    const std::string text = "<ENVELOPE>\r\n\u20B9</ENVELOPE>";
    const auto saved = app_log_save_reply(log, "day book", text);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::filesystem::path path(*saved);
    EXPECT_EQ(path.parent_path(), folder / "replies");
    EXPECT_TRUE(path.filename().string().starts_with("replies-"));
    EXPECT_TRUE(path.filename().string().ends_with("-day-book.xml"));
    EXPECT_EQ(read_file(path), text);

    // An empty label still leaves the hyphen that separates it from the stamp.
    const auto empty_label = app_log_save_reply(log, "", "x");
    ASSERT_TRUE(empty_label.has_value());
    EXPECT_TRUE(empty_label->ends_with("-.xml"));
}

// The time is passed in, because two reads of the clock could fall in different milliseconds and
// give two files.
TEST(SaveReply, SameNameInTheSameMillisecondReplacesTheFirst) {
    TempFolder folder;
    AppLog log;
    log.set_folder(folder.path());
    const auto when = std::chrono::system_clock::now();
    ASSERT_TRUE(app_log_save_reply(log, "n", "first", when).has_value());
    const auto second = app_log_save_reply(log, "n", "second", when);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(names_in(folder / "replies").size(), 1u);
    EXPECT_EQ(read_file(*second), "second");
}

TEST(SaveReply, KeepsTheTwentyNewestXmlFilesAndIgnoresOtherExtensions) {
    TempFolder folder;
    AppLog log;
    log.set_folder(folder.path());
    const auto replies = folder / "replies";
    std::filesystem::create_directories(replies);
    // Starting at 10 keeps the numbers two digits wide, so name order equals number order.
    for (int index = 10; index < 30; ++index) {
        write_file(
            replies / ("replies-2020-01-01T00-00-" + std::to_string(index) + "-000+00-00-old.xml"),
            "old");
    }
    write_file(replies / "notes.XML", "kept: not counted");
    write_file(replies / "notes.xml", "counted, sorts first");

    // There are 21 .xml files before this save and 22 after it, so the two lowest names go:
    // notes.xml, since "n" sorts before "r", and the reply numbered 10. notes.XML is neither
    // counted nor removed.
    ASSERT_TRUE(app_log_save_reply(log, "new", "new").has_value());
    auto names = names_in(replies);
    EXPECT_EQ(names.size(), 21u);  // 20 replies and notes.XML
    EXPECT_TRUE(std::count(names.begin(), names.end(), "notes.XML"));
    EXPECT_FALSE(std::count(names.begin(), names.end(), "notes.xml"));
    EXPECT_FALSE(
        std::count(names.begin(), names.end(), "replies-2020-01-01T00-00-10-000+00-00-old.xml"));

    // This save makes 21 .xml files, so just the next oldest, number 11, goes.
    ASSERT_TRUE(app_log_save_reply(log, "newer", "newer").has_value());
    names = names_in(replies);
    EXPECT_EQ(names.size(), 21u);
    EXPECT_FALSE(
        std::count(names.begin(), names.end(), "replies-2020-01-01T00-00-11-000+00-00-old.xml"));
}

// Two different failures come back as errors: no log folder at all, and a regular file standing
// where the replies folder should be made. The second carries the system's error text.
TEST(SaveReply, FailsWhenTheLogIsNotReadyOrTheFolderCannotBeMade) {
    AppLog not_ready;
    EXPECT_EQ(app_log_save_reply(not_ready, "n", "t").error(), "The log folder is not ready.");

    TempFolder folder;
    write_file(folder / "replies", "a file where the folder should be");
    AppLog log;
    log.set_folder(folder.path());
    const auto result = app_log_save_reply(log, "n", "t");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace zorvane::applog
