/*
 * Checks how files are written and cleaned up on disk: replacing a file in one step, writing in
 * pieces before a commit, creating missing folders, and removing what interrupted writes left
 * behind. Content first goes to a temporary file, and the target changes only at the commit, so an
 * earlier failure keeps the old file. Several tests therefore count the entries of their temporary
 * folder as well as reading the content. The umask and the working folder belong to the whole
 * process, so a test that changes one restores it or runs in a child process.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/util/atomic_file.h"
#include "src/util/file_mode.h"
#include "src/util/system_error.h"
#include "src/util/write_text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::util {
namespace {

using testing::entries_in;
using testing::read_file;
using testing::TempFolder;

TEST(WriteFileAtomically, ReplacesContentAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const auto target = folder / "settings.json";
    ASSERT_TRUE(write_file_atomically(target, "first").has_value());
    ASSERT_TRUE(write_file_atomically(target, "second, longer").has_value());
    EXPECT_EQ(read_file(target), "second, longer");
    // A single entry means that neither write left its temporary file beside the target.
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(WriteFileAtomically, AppliesTheRequestedMode) {
    TempFolder folder;
    const auto target = folder / "session.json";
    ASSERT_TRUE(write_file_atomically(target, "secret", {.mode = 0600}).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // st_mode also holds the type of the file, so the mask keeps just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The process keeps its own files private with umask 077; a file the user asked for gets
// the mode the user's own umask gives, exactly.
TEST(WriteFileAtomically, AnExactModeIgnoresTheUmask) {
    TempFolder folder;
    // The old mask is put back before the assertions, because a failing ASSERT leaves the test at
    // once and would skip that step.
    const mode_t previous = ::umask(077);
    // Under umask 077 the bits for group and others are cleared, so 0644 turns into 0600 in the
    // second file. With exact_mode the first one keeps 0644.
    const auto exact = write_file_atomically(folder / "export.csv", "a", {.mode = 0644, .exact_mode = true});
    const auto masked = write_file_atomically(folder / "own.json", "b", {.mode = 0644});
    ::umask(previous);
    ASSERT_TRUE(exact.has_value());
    ASSERT_TRUE(masked.has_value());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "export.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat((folder / "own.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The second call to keep_new_files_private finds 077 already in place and must not remember that
// as the user's mask. From the user's 027, the mode is 0666 without those bits, which is 0640. The
// mask can be read only by setting another, hence umask(0).
TEST(FileMode, NewFilesArePrivateAndTheUsersModeIsRemembered) {
    // In a child process: the umask belongs to the whole process.
    EXPECT_EXIT(
        {
            ::umask(027);
            keep_new_files_private();
            keep_new_files_private();
            const mode_t now = ::umask(0);
            std::exit(now == 077 && user_file_mode() == 0640 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Only temporary files of atomic writes go, and only those nobody can still be finishing: the
// writer named in the name has ended, or the file has lain untouched for the grace time.
TEST(RemoveInterruptedWrites, RemovesOnlyStaleTemporaryFilesOfAtomicWrites) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "documents" / "blobs");
    // A child that ends at once and has been waited for supplies the process id of a writer that
    // is gone. It leaves by _exit, which skips the exit handlers inherited from the test program.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const std::string live = std::to_string(::getpid());
    const std::string hex = "0123456789abcdef";
    struct Case {
        std::string name;
        bool aged;
        bool removed;
    };
    // A name without a process id goes by age alone, one with an ended writer goes at once, and
    // one with a live writer goes only when aged. The other rows are aged yet stay, as their names
    // do not fit: the hex part is too short or in capitals, the leading dot is missing, or the
    // process id is empty, zero or not a number. In the second row hex.substr(1) + "0" is again 16
    // digits, but a different name.
    const Case cases[] = {
        {".settings.json.tmp-" + hex, true, true},
        {".settings.json.tmp-" + hex.substr(1) + "0", false, false},
        {"documents/blobs/.ab12.pdf.tmp-" + std::to_string(ended) + "-" + hex, false, true},
        {"documents/blobs/.ab12.pdf.tmp-" + live + "-" + hex, false, false},
        {"documents/blobs/.cd34.pdf.tmp-" + live + "-" + hex, true, true},
        {"settings.json", true, false},
        {".settings.json.tmp-0123", true, false},
        {"notes.tmp-" + hex, true, false},
        {".x.tmp-0123456789ABCDEF", true, false},
        {".x.tmp--" + hex, true, false},
        {".x.tmp-0-" + hex, true, false},
        {".x.tmp-12a-" + hex, true, false},
        {"documents/blobs/ab12.pdf", true, false},
    };
    for (const Case& item : cases) {
        testing::write_file(folder / item.name, "half");
        if (item.aged) {
            // Set back by the grace time and one minute more, so the file is clearly past the
            // limit without any waiting.
            std::filesystem::last_write_time(
                folder / item.name, std::filesystem::last_write_time(folder / item.name) - leftover_grace -
                    std::chrono::minutes(1));
        }
    }
    // The expected number is taken from the table, so a new row needs no change here.
    std::size_t removed = 0;
    for (const Case& item : cases) {
        removed += item.removed ? 1 : 0;
    }
    EXPECT_EQ(remove_interrupted_writes(folder.path()), removed);
    for (const Case& item : cases) {
        EXPECT_EQ(std::filesystem::exists(folder / item.name), !item.removed) << item.name;
    }
    // A folder that does not exist gives zero, like one with nothing to remove.
    EXPECT_EQ(remove_interrupted_writes(folder / "missing"), 0u);
}

// What an atomic write names its temporary file says who writes it.
TEST(RemoveInterruptedWrites, TheTemporaryNameCarriesTheWriter) {
    const std::string name = temporary_file_name("settings.json");
    EXPECT_TRUE(name.starts_with(".settings.json.tmp-" + std::to_string(::getpid()) + "-")) << name;
    // After the prefix come the process id, a dash and 16 more characters, the same form that the
    // cleanup test builds by hand.
    EXPECT_EQ(name.size(), std::string(".settings.json.tmp-").size() +
                               std::to_string(::getpid()).size() + 1 + 16);
}

TEST(WriteFileAtomically, FailureHalfWayKeepsTheOldFile) {
    TempFolder folder;
    const auto target = folder / "keep.txt";
    ASSERT_TRUE(write_file_atomically(target, "precious").has_value());

    // The limit lives only inside the lambda, so the checks that follow run without it. The 5000
    // characters do not fit under 1000, which makes the write fail after the old file already
    // exists.
    const auto result = [&] {
        const testing::FileSizeLimit limit(1000);
        return write_file_atomically(target, std::string(5000, 'x'));
    }();

    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
    EXPECT_EQ(read_file(target), "precious");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(WriteFileAtomically, ConcurrentWritersLeaveOneWholeFile) {
    TempFolder folder;
    const auto target = folder / "shared.txt";
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 8; ++writer) {
        // The number of the writer is copied because the loop variable moves on while the thread
        // runs. The target is held by reference and outlives the threads, as it was declared
        // before them.
        writers.emplace_back([&, writer] {
            const std::string content(100000, static_cast<char>('a' + writer));
            for (int round = 0; round < 20; ++round) {
                ASSERT_TRUE(write_file_atomically(target, content, {.sync = false}).has_value());
            }
        });
    }
    // Destroying a std::jthread joins it, so clearing the vector waits for the last write before
    // the file is read.
    writers.clear();
    const auto content = read_file(target);
    ASSERT_EQ(content.size(), 100000u);
    // Each writer uses one letter, so a second letter would mean that two writes were mixed. Which
    // writer comes last is left open.
    EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos);
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(AtomicFileWriter, WritesInPiecesAndShowsNothingBeforeTheCommit) {
    TempFolder folder;
    const auto target = folder / "out.csv";
    testing::write_file(target, "earlier");
    auto writer = AtomicFileWriter::create(folder.path(), "out.csv", {.sync = false});
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->write("a,").has_value());
    ASSERT_TRUE(writer->write("b\n").has_value());
    EXPECT_EQ(read_file(target), "earlier");
    // The two entries are the earlier target, still unchanged, and the temporary file with the new
    // pieces.
    EXPECT_EQ(entries_in(folder.path()), 2u);
    ASSERT_TRUE(writer->commit(target).has_value());
    EXPECT_EQ(read_file(target), "a,b\n");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(AtomicFileWriter, AnUncommittedWriterLeavesNothing) {
    TempFolder folder;
    {
        auto writer = AtomicFileWriter::create(folder.path(), "gone.csv");
        ASSERT_TRUE(writer.has_value());
        ASSERT_TRUE(writer->write("half").has_value());
        // Both writer objects end with this block, so after the move the temporary file must have
        // one owner, which removes it.
        auto moved = std::move(*writer);
    }
    EXPECT_EQ(entries_in(folder.path()), 0u);
}

// A taken name is not a failure: the call succeeds with false, and the same writer can try the
// next name with its content intact. A file, a folder and a link that leads nowhere each count as
// taken.
TEST(AtomicFileWriter, CommitWithoutReplacingTriesNamesUntilOneIsFree) {
    TempFolder folder;
    testing::write_file(folder / "taken.csv", "keep me");
    std::filesystem::create_directory(folder / "a-folder");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.csv");
    auto writer = AtomicFileWriter::create(folder.path(), "new.csv", {.sync = false});
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write("fresh").has_value());
    for (const char* taken : {"taken.csv", "a-folder", "dangling.csv"}) {
        const auto placed = writer->commit_without_replacing(folder / taken);
        ASSERT_TRUE(placed.has_value()) << placed.error();
        EXPECT_FALSE(*placed) << taken;
    }
    const auto placed = writer->commit_without_replacing(folder / "free.csv");
    ASSERT_TRUE(placed.has_value() && *placed);
    EXPECT_EQ(read_file(folder / "taken.csv"), "keep me");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
    EXPECT_EQ(read_file(folder / "free.csv"), "fresh");
    // The four are taken.csv, a-folder, dangling.csv and free.csv, so the temporary file is gone.
    EXPECT_EQ(entries_in(folder.path()), 4u);
}

// The blanks and the line break around the path are cut off before it is used, and both folders, a
// and b, are made on the way.
TEST(WriteTextFile, TrimsThePathAndCreatesMissingFolders) {
    TempFolder folder;
    const auto nested = folder / "a/b/out.csv";
    ASSERT_TRUE(write_text_file("  " + nested.string() + "\n", "x,y\n").has_value());
    EXPECT_EQ(read_file(nested), "x,y\n");
}

TEST(WriteTextFile, BareFileNameWritesInTheWorkingFolder) {
    TempFolder folder;
    // A bare name has no parent folder to create, which must not count as an error. The working
    // folder is restored before the assertions, since a failing ASSERT would leave later tests
    // inside a folder that goes away.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const auto result = write_text_file("bare.txt", "\u20B9 100");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(read_file(folder / "bare.txt"), "\u20B9 100");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(WriteTextFile, RefusesAnEmptyPathAndReportsSystemErrors) {
    // The path is checked after trimming, so blanks alone count as no path.
    EXPECT_EQ(write_text_file(" \t ", "x").error(), "dest_path is required");
    TempFolder folder;
    // The system would stop reading the path at the NUL and write "new" instead.
    const std::string cut = (folder / "new").string() + std::string(1, '\0') + "/../out.csv";
    EXPECT_EQ(write_text_file(cut, "x").error(), "a path cannot hold a NUL character");
    EXPECT_EQ(entries_in(folder.path()), 0u);
    testing::write_file(folder / "plain", "a file, not a folder");
    // "plain" is a file and cannot serve as a folder, so the refusal comes from the system and
    // carries its error number.
    const auto result = write_text_file((folder / "plain/inside.txt").string(), "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("os error"), std::string::npos) << result.error();
}

// The one text form of system errors: the system's words and the number, except that a full
// disk is said so a user recognises it.
TEST(SystemErrorText, AFullDiskIsSaidInPlainWords) {
    EXPECT_EQ(describe_errno(ENOSPC), "The disk is full (os error 28)");
    EXPECT_EQ(describe_errno(EACCES), "Permission denied (os error 13)");
    // This code comes from the standard library's generic category and must read the same as the
    // plain errno.
    EXPECT_EQ(describe_system_error(std::make_error_code(std::errc::no_space_on_device)),
              "The disk is full (os error 28)");
}

}  // namespace
}  // namespace zorvane::util
