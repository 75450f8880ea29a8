// Set-up: the settings file read into the TallyPrime state, the documents database opened,
// and a data folder that cannot be used refused before any command runs.
#include "src/lib/setup_app.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "src/platform/opener.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::lib {
namespace {

TEST(SetupApp, ReadsSettingsAndRefusesAnUnwritableDataFolder) {
    testing::TempFolder data;
    testing::write_file(
        data / "settings.json",
        R"({"settings":{"tallyHost":" tally-pc ","tallyPort":9999,"tallyCompany":" Acme "}})");
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    ASSERT_TRUE(setup_app(context, {data.path()}).has_value());
    EXPECT_EQ(context.tally.connection(), (tally::TallyConnection{"tally-pc", 9999, "Acme"}));
    ASSERT_TRUE(context.documents);

    testing::TempFolder blocked;
    testing::write_file(blocked / "file", "a file where the data folder should be");
    AppContext refused(log, std::make_unique<platform::HeadlessOpener>());
    const auto result = setup_app(refused, {blocked / "file"});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("documents init failed: ")) << result.error();
    EXPECT_FALSE(refused.documents);
}

// A settings file that cannot be read is said once in the log and left as it is.
TEST(SetupApp, AnUnreadableSettingsFileIsLoggedOnceAndLeftAlone) {
    testing::TempFolder data;
    const std::string broken = R"({"settings":{"tallyPort":9999})";
    testing::write_file(data / "settings.json", broken);
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    ASSERT_TRUE(setup_app(context, {data.path()}).has_value());
    EXPECT_EQ(context.tally.connection(), tally::TallyConnection{});
    EXPECT_EQ(testing::read_file(data / "settings.json"), broken);
    const auto lines = testing::read_lines(data / "logs" / std::string(applog::app_log_file));
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("settings.json does not hold a JSON object; the defaults are used and "
                         "the file is left as it is") != std::string::npos;
    });
    EXPECT_EQ(said, 1) << testing::read_file(data / "logs" / std::string(applog::app_log_file));
}

}  // namespace
}  // namespace zorvane::lib
