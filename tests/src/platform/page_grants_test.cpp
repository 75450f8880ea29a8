// Paths from the page: a file command run for the page writes only where the user chose
// to save in this run; the command line is not limited.
#include <gtest/gtest.h>

#include "src/applog/app_log.h"
#include "src/app/app_context.h"
#include "src/app/call_command.h"
#include "src/platform/path_grants.h"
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

}  // namespace
}  // namespace zorvane::app
