// Paths from the page: a file command run for the page writes only where the user chose
// to save in this run; the command line is not limited.
#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/applog/app_log.h"
#include "src/app/app_context.h"
#include "src/app/call_command.h"
#include "src/platform/path_grants.h"
#include "src/processing/chosen_file.h"
#include "src/util/atomic_file.h"
#include "tests/support/file_kinds.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::app {
namespace {

TEST(PageGrants, WriteTextFileFromThePageNeedsAChosenPath) {
    const testing::TempFolder folder;
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    platform::PathGrants grants;
    context.grants = &grants;
    const auto chosen = (folder / "chosen.csv").string();
    const auto other = (folder / "other.csv").string();
    const auto arguments = [](const std::string& path) {
        return nlohmann::json{{"destPath", path}, {"contents", "a,b\n"}}.dump();
    };

    const auto refused = call_command(context, "write_text_file", arguments(chosen));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), platform::path_not_granted_message);
    EXPECT_FALSE(std::filesystem::exists(chosen));

    grants.grant_file(chosen);
    ASSERT_TRUE(call_command(context, "write_text_file", arguments("  " + chosen + " ")));
    EXPECT_EQ(testing::read_file(chosen), "a,b\n");
    EXPECT_FALSE(call_command(context, "write_text_file", arguments(other)));
    EXPECT_FALSE(call_command(context, "write_text_file",
                              arguments((folder / "x" / ".." / "other.csv").string())));

    // A NUL ends the path where the system reads it: "new\0/../chosen.csv" would pass as
    // the chosen file and then write "new". Refused from the page and from the command line.
    const auto cut = (folder / "new").string() + std::string(1, '\0') + "/../chosen.csv";
    const auto nul = call_command(context, "write_text_file", arguments(cut));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), platform::path_not_granted_message);
    EXPECT_FALSE(grants.is_granted(cut));

    const auto blank = call_command(context, "write_text_file", arguments("  "));
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), "dest_path is required");

    context.grants = nullptr;
    ASSERT_TRUE(call_command(context, "write_text_file", arguments(other)));
    EXPECT_EQ(testing::read_file(other), "a,b\n");
    EXPECT_EQ(call_command(context, "write_text_file", arguments(cut)).error(),
              "a path cannot hold a NUL character");
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));
}

// Swaps two names in a folder back and forth (renameat2's exchange, so each name always
// stands for one of the two) until told to stop: a name that is a file one moment and a
// link out of the chosen folder the next.
class NameSwapper {
  public:
    NameSwapper(std::filesystem::path first, std::filesystem::path second)
        : first_(std::move(first)), second_(std::move(second)), thread_([this] {
              while (!stop_.load()) {
                  if (::renameat2(AT_FDCWD, first_.c_str(), AT_FDCWD, second_.c_str(),
                                  RENAME_EXCHANGE) == 0) {
                      swaps_.fetch_add(1);
                  }
              }
          }) {}
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    ~NameSwapper() {
        stop_.store(true);
        thread_.join();
    }
    [[nodiscard]] std::uint64_t swaps() const { return swaps_.load(); }

  private:
    std::filesystem::path first_;
    std::filesystem::path second_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> swaps_{0};
    std::thread thread_;
};

constexpr int race_rounds = 3000;

// A file of the chosen folder turned into a link to a file outside and back while the page
// reads it: every read answers the chosen file's bytes or a refusal, never the outside
// file's.
TEST(PageGrants, AFileSwappedForALinkNeverReadsOutside) {
    namespace fs = std::filesystem;
    const testing::TempFolder root;
    fs::create_directories(root / "chosen");
    fs::create_directories(root / "outside");
    testing::write_file(root / "chosen" / "table.csv", "inside\n");
    testing::write_file(root / "outside" / "secret.csv", "OUTSIDE\n");
    fs::create_symlink(root / "outside" / "secret.csv", root / "chosen" / "swap");
    platform::PathGrants grants;
    grants.grant_folder(root / "chosen");
    const auto path = (root / "chosen" / "table.csv").string();

    int inside = 0;
    int outside = 0;
    {
        const NameSwapper swapper(root / "chosen" / "table.csv", root / "chosen" / "swap");
        for (int round = 0; round < race_rounds; ++round) {
            const auto bytes = processing::read_chosen_file(&grants, path);
            if (bytes && *bytes == "OUTSIDE\n") {
                ++outside;
            } else if (bytes) {
                EXPECT_EQ(*bytes, "inside\n");
                ++inside;
            }
        }
        EXPECT_GT(swapper.swaps(), 0U);
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);
}

// A folder of the chosen folder turned into a link to a folder outside and back while the
// page saves into it: nothing is ever written outside.
TEST(PageGrants, AFolderSwappedForALinkNeverTakesAWriteOutside) {
    namespace fs = std::filesystem;
    const testing::TempFolder root;
    fs::create_directories(root / "chosen" / "sub");
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "chosen" / "swap");
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    platform::PathGrants grants;
    grants.grant_folder(root / "chosen");
    context.grants = &grants;
    const auto arguments =
        nlohmann::json{{"destPath", (root / "chosen" / "sub" / "saved.csv").string()},
                       {"contents", "a,b\n"}}
            .dump();

    int written = 0;
    {
        const NameSwapper swapper(root / "chosen" / "sub", root / "chosen" / "swap");
        for (int round = 0; round < race_rounds && fs::is_empty(root / "outside"); ++round) {
            if (call_command(context, "write_text_file", arguments)) {
                ++written;
            }
        }
        EXPECT_GT(swapper.swaps(), 0U);
    }
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_GT(written, 0);
}

// A save never replaces what is not a regular file: a FIFO and a device stay as they are,
// from the page and from the command line, with a message that says why.
TEST(PageGrants, ASaveOverAFifoOrADeviceIsRefused) {
    const testing::TempFolder folder;
    const auto fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    platform::PathGrants grants;
    grants.grant_file(fifo);
    grants.grant_file("/dev/null");
    const auto save = [&](const std::filesystem::path& path) {
        return call_command(context, "write_text_file",
                            nlohmann::json{{"destPath", path.string()}, {"contents", "x"}}.dump());
    };
    for (const bool from_page : {true, false}) {
        context.grants = from_page ? &grants : nullptr;
        for (const auto& target : {fifo, std::filesystem::path("/dev/null")}) {
            const auto refused = save(target);
            ASSERT_FALSE(refused) << target;
            EXPECT_EQ(refused.error(), util::not_regular_target_message) << target;
        }
        EXPECT_EQ(testing::file_type_at(fifo), S_IFIFO);
        EXPECT_EQ(testing::file_type_at("/dev/null"), S_IFCHR);
    }
    // Only the FIFO is in the folder: no temporary file was left.
    EXPECT_EQ(testing::entry_count(folder.path()), 1);
}

}  // namespace
}  // namespace zorvane::app
