// The desktop opener hands addresses to the desktop's default applications. Here the
// default application is a small script registered for https links and folders in a
// private XDG data folder, so the test sees exactly what the desktop would have received.
#include "src/platform/desktop_opener.h"

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // Waits for the handler's rename of its answer into place, however long a loaded machine
    // takes to start it (the test run's own time limit is the bound).
    std::string wait_for_handler() const {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        ::inotify_add_watch(watch, folder.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        alignas(inotify_event) char events[4096];
        while (!std::filesystem::exists(received)) {
            if (::read(watch, events, sizeof events) < 0 && errno != EINTR) {
                break;
            }
        }
        ::close(watch);
        return zorvane::testing::read_file(received);
    }

    zorvane::testing::TempFolder folder;
    std::filesystem::path received = folder / "received.txt";
    DesktopOpener opener;
};

TEST_F(DesktopOpenerTest, OpensALinkWithTheDefaultApplication) {
    const auto opened = opener.open_url("https://example.test/dashboard?a=1");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(wait_for_handler(), "https://example.test/dashboard?a=1");
}

TEST_F(DesktopOpenerTest, RevealsAFileByOpeningItsFolderWithoutAFileManagerService) {
    const auto file = folder / "reports" / "sablewick.log";
    std::filesystem::create_directories(file.parent_path());
    zorvane::testing::write_file(file, "");
    const auto revealed = opener.reveal_file(file);
    ASSERT_TRUE(revealed) << revealed.error();
    // GIO hands local folders to the application as paths.
    EXPECT_EQ(wait_for_handler(), file.parent_path().string());
}

}  // namespace
}  // namespace zorvane::platform
