// The desktop opener hands addresses to the desktop's default applications. Here the
// default application is a small script registered for https links and folders in a
// private XDG data folder, so the test sees exactly what the desktop would have received.
#include "src/platform/desktop_opener.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

class DesktopOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto applications = folder / "data" / "applications";
        std::filesystem::create_directories(applications);
        const auto handler = folder / "handler.sh";
        zorvane::testing::write_file(
            handler, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + received.string() + ".tmp\"\nmv \"" +
                         received.string() + ".tmp\" \"" + received.string() + "\"\n");
        ::chmod(handler.c_str(), 0755);
        zorvane::testing::write_file(
            applications / "zorvane-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + handler.string() +
                " %u\nMimeType=x-scheme-handler/https;inode/directory;\n");
        zorvane::testing::write_file(
            applications / "mimeapps.list",
            "[Default Applications]\nx-scheme-handler/https=zorvane-test-handler.desktop\n"
            "inode/directory=zorvane-test-handler.desktop\n");
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (folder / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (folder / "none").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    std::string wait_for_handler() const {
        for (int attempt = 0; attempt < 250 && !std::filesystem::exists(received); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return zorvane::testing::read_file(received);
    }

    zorvane::testing::TempFolder folder;
    std::filesystem::path received = folder / "received.txt";
    DesktopOpener opener;
};

TEST_F(DesktopOpenerTest, OpensALinkWithTheDefaultApplication) {
    ASSERT_TRUE(opener.open_url("https://example.test/dashboard?a=1"));
    EXPECT_EQ(wait_for_handler(), "https://example.test/dashboard?a=1");
}

TEST_F(DesktopOpenerTest, RevealsAFileByOpeningItsFolderWithoutAFileManagerService) {
    const auto file = folder / "reports" / "sablewick.log";
    std::filesystem::create_directories(file.parent_path());
    zorvane::testing::write_file(file, "");
    ASSERT_TRUE(opener.reveal_file(file));
    // GIO hands local folders to the application as paths.
    EXPECT_EQ(wait_for_handler(), file.parent_path().string());
}

}  // namespace
}  // namespace zorvane::platform
