/*
 * Pins how settings JSON, given as text or read from a file, changes the connection held in a
 * TallyState. The text cases go through a helper that starts from a new state, so a rejected value
 * shows up as the default localhost, 9000 or no company. The file test keeps one state through its
 * steps instead, because its last check needs the port from an earlier successful read.
 */
#include "src/tally/tally_settings_file.h"

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::tally {
namespace {

TallyConnection after_settings(const std::string& json) {
    TallyState state;
    apply_tally_settings(state, json);
    return state.connection();
}

TEST(TallySettings, PortIsTakenOnlyAsAnIntegerFrom1To65535) {
    struct Case {
        std::string port;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"9999", 9999},    {"1", 1},           {"65535", 65535}, {"0", 9000},
        {"65536", 9000},   {"-1", 9000},       {"9000.5", 9000}, {"9001.0", 9000},
        {"9.001e3", 9000}, {"\"9001\"", 9000}, {"null", 9000},   {"true", 9000},
    };
    // The port is spliced in as raw JSON, so its quotes matter: "\"9001\"" arrives as a JSON
    // string and is refused, though its digits are in range.
    for (const auto& [port, expected] : cases) {
        EXPECT_EQ(after_settings(R"({"settings":{"tallyPort":)" + port + "}}").port, expected)
            << port;
    }
}

TEST(TallySettings, HostAndCompanyAreTrimmedAndBlankIsIgnored) {
    struct Case {
        std::string settings;
        TallyConnection expected;
    };
    const Case cases[] = {
        {R"({"tallyHost":"  tally-pc  "})", {"tally-pc", 9000, std::nullopt}},
        {R"({"tallyHost":"   "})", {"localhost", 9000, std::nullopt}},
        {R"({"tallyHost":"evil host/x"})", {"localhost", 9000, std::nullopt}},
        {R"({"tallyHost":42})", {"localhost", 9000, std::nullopt}},
        {R"({"tallyCompany":"  Acme Ltd  "})", {"localhost", 9000, "Acme Ltd"}},
        {R"({"tallyCompany":" \u3000 "})", {"localhost", 9000, std::nullopt}},
        {R"({"tallyCompany":7})", {"localhost", 9000, std::nullopt}},
        {R"({"tallyHost":"192.168.1.5","tallyPort":9100,"tallyCompany":"B","other":1})",
         {"192.168.1.5", 9100, "B"}},
    };
    for (const auto& [settings, expected] : cases) {
        EXPECT_EQ(after_settings(R"({"settings":)" + settings + "}"), expected) << settings;
    }
}

TEST(TallySettings, AnythingUnreadableChangesNothing) {
    const TallyConnection defaults{};
    // The last text lacks its final brace. Its 9100 is readable before the error, so a parser that
    // applied values as it went would fail here.
    for (const std::string json :
         {"", "not json", "[]", R"({"settings":[1,2]})", R"({"settings":"x"})",
          R"({"other":{"tallyPort":9100}})", R"({"settings":{"tallyPort":9100})"}) {
        EXPECT_EQ(after_settings(json), defaults) << json;
    }
}

TEST(TallySettings, ReadsTheFileAndIgnoresAMissingOne) {
    testing::TempFolder folder;
    TallyState state;
    // A missing file counts as success and leaves the defaults.
    EXPECT_TRUE(read_tally_settings_file(state, folder / "settings.json").has_value());
    EXPECT_EQ(state.connection(), TallyConnection{});
    testing::write_file(folder / "settings.json", R"({"settings":{"tallyPort":9999}})");
    EXPECT_TRUE(read_tally_settings_file(state, folder / "settings.json").has_value());
    EXPECT_EQ(state.connection().port, 9999);

    testing::write_file(folder / "settings.json", R"({"settings":{"tallyPort":9100})");
    EXPECT_EQ(read_tally_settings_file(state, folder / "settings.json").error(),
              "settings.json does not hold a JSON object");
    // A directory of the same name exists but can't be read as a file, which separates a read
    // failure from a missing file. The file has to go first to free the name.
    std::filesystem::remove(folder / "settings.json");
    std::filesystem::create_directory(folder / "settings.json");
    EXPECT_TRUE(read_tally_settings_file(state, folder / "settings.json")
                    .error()
                    .starts_with("settings.json could not be read: "));
    // Neither failed read touched the port: 9999 is from the good file, not 9100 or 9000.
    EXPECT_EQ(state.connection().port, 9999);
}

}  // namespace
}  // namespace zorvane::tally
