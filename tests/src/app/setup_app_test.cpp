// Set-up: the settings file read into the TallyPrime state, the documents database opened,
// and a data folder that cannot be used refused before any command runs.
#include "src/app/setup_app.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/platform/opener.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::app {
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

mode_t mode_of(const std::filesystem::path& path) {
    struct stat metadata {};
    EXPECT_EQ(::lstat(path.c_str(), &metadata), 0) << path;
    return metadata.st_mode & 07777;
}

// A data folder made before it was kept private: at start the folder becomes the owner's only,
// and so do the session and the settings, said once in the log. What somebody else owns is
// left as it is.
TEST(SetupApp, AnOpenDataFolderIsMadeTheOwnersOnlyOnce) {
    struct Case {
        std::string label;
        bool settings_owned_by_another;
        mode_t settings_after;
        std::string logged;
    };
    const Case cases[] = {
        {"all ours", false, 0600, "{data} (0755 to 0700), {data}/oauth-session.json (0644 to 0600), "
                                  "{data}/settings.json (0664 to 0600)"},
        {"settings of another user", true, 0664,
         "{data} (0755 to 0700), {data}/oauth-session.json (0644 to 0600)"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        testing::TempFolder root;
        const auto data = root / "data";
        std::filesystem::create_directories(data);
        ::chmod(data.c_str(), 0755);
        testing::write_file(data / "oauth-session.json", "{}");
        ::chmod((data / "oauth-session.json").c_str(), 0644);
        testing::write_file(data / "settings.json", "{}");
        ::chmod((data / "settings.json").c_str(), 0664);
        if (item.settings_owned_by_another &&
            (::geteuid() != 0 || ::chown((data / "settings.json").c_str(), 4242, 4242) != 0)) {
            continue;  // only root can give a file to somebody else
        }
        applog::AppLog log;
        for (int start = 0; start < 2; ++start) {
            AppContext context(log, std::make_unique<platform::HeadlessOpener>());
            ASSERT_TRUE(setup_app(context, {data}).has_value());
        }
        EXPECT_EQ(mode_of(data), 0700);
        EXPECT_EQ(mode_of(data / "oauth-session.json"), 0600);
        EXPECT_EQ(mode_of(data / "settings.json"), item.settings_after);
        std::string expected = "Access by other users taken away from " + item.logged;
        for (std::size_t at = expected.find("{data}"); at != std::string::npos;
             at = expected.find("{data}")) {
            expected.replace(at, 6, data.string());
        }
        const auto lines = testing::read_lines(data / "logs" / std::string(applog::app_log_file));
        const auto said = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("Access by other users") != std::string::npos;
        });
        EXPECT_EQ(said, 1);
        const auto exact = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(expected) != std::string::npos;
        });
        EXPECT_EQ(exact, 1) << testing::read_file(data / "logs" / std::string(applog::app_log_file));
    }
}

}  // namespace
}  // namespace zorvane::app
