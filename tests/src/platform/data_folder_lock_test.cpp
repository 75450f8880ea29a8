// One program per data folder: a second holder is refused with a message until the first
// lets go; the lock file is the owner's only.
#include "src/platform/data_folder_lock.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

TEST(DataFolderLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    const testing::TempFolder folder;
    const auto data = folder / "new" / "data";
    auto first = DataFolderLock::acquire(data);
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto second = DataFolderLock::acquire(data);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(),
              "another Zorvane is already running on the data folder " + data.string());
    EXPECT_EQ(std::filesystem::status(data / data_folder_lock_file).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    first->release();
    EXPECT_TRUE(DataFolderLock::acquire(data).has_value());
}

}  // namespace
}  // namespace zorvane::platform
