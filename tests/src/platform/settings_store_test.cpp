#include "src/platform/settings_store.h"

#include <gtest/gtest.h>

#include "src/tally/tally_settings_file.h"
#include "tests/src/platform/plugin_call.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

using zorvane::testing::TempFolder;

using testing::call;

TEST(StorePlugin, OnlyTheSettingsFileOpens) {
    const TempFolder folder;
    SettingsStore store(folder / "settings.json");
    StorePlugin plugin(store);
    for (const char* path :
         {"other.json", "../settings.json", "/tmp/settings.json", "settings.json/..", ""}) {
        const auto result = call(plugin, "load", {{"path", path}});
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), "only the store \"settings.json\" can be opened") << path;
    }
    const auto unloaded = call(plugin, "get", {{"rid", 1}, {"key", "settings"}});
    ASSERT_FALSE(unloaded);
    EXPECT_EQ(unloaded.error(), "the store is not loaded; load \"settings.json\" first");
}

TEST(StorePlugin, WritesEveryChangeAndSetUpReadsItAtTheNextStart) {
    const TempFolder folder;
    const auto file = folder / "settings.json";
    {
        SettingsStore store(file);
        StorePlugin plugin(store);
        const auto rid = call(plugin, "load", {{"path", "settings.json"}});
        ASSERT_TRUE(rid);
        const nlohmann::json settings = {
            {"tallyHost", "  tally-pc "}, {"tallyPort", 9999}, {"tallyCompany", "Acme"}};
        ASSERT_TRUE(call(plugin, "set", {{"rid", *rid}, {"key", "settings"}, {"value", settings}}));
        EXPECT_EQ(call(plugin, "get", {{"rid", *rid}, {"key", "settings"}}),
                  nlohmann::json::array({settings, true}));
        EXPECT_EQ(call(plugin, "get", {{"rid", *rid}, {"key", "missing"}}),
                  nlohmann::json::parse("[null,false]"));
        const auto wrong_rid = call(plugin, "get", {{"rid", 2}, {"key", "settings"}});
        EXPECT_FALSE(wrong_rid);
    }
    // The file on disk is the store's whole content, with no save command needed.
    EXPECT_EQ(nlohmann::json::parse(zorvane::testing::read_file(file))["settings"]["tallyPort"],
              9999);

    tally::TallyState state;
    tally::read_tally_settings_file(state, file);
    const auto connection = state.connection();
    EXPECT_EQ(connection.host, "tally-pc");
    EXPECT_EQ(connection.port, 9999);
    EXPECT_EQ(connection.company, std::optional<std::string>("Acme"));

    SettingsStore reopened(file);
    StorePlugin plugin(reopened);
    const auto rid = call(plugin, "load", {{"path", "settings.json"}});
    EXPECT_EQ(call(plugin, "keys", {{"rid", *rid}}), nlohmann::json::parse(R"(["settings"])"));
    EXPECT_EQ(call(plugin, "delete", {{"rid", *rid}, {"key", "settings"}}), nlohmann::json(true));
    EXPECT_EQ(call(plugin, "length", {{"rid", *rid}}), nlohmann::json(0));
    EXPECT_EQ(nlohmann::json::parse(zorvane::testing::read_file(file)), nlohmann::json::object());
}

TEST(StorePlugin, AFileThatIsNotAnObjectOrNestedTooDeepIsNeitherLoadedNorOverwritten) {
    const TempFolder folder;
    const auto file = folder / "settings.json";
    const std::string too_deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    for (const std::string& text : {std::string("[1,2]"), std::string("{\"settings\": "),
                                    std::string("\"text\""), too_deep}) {
        zorvane::testing::write_file(file, text);
        SettingsStore store(file);
        StorePlugin plugin(store);
        const auto result = call(plugin, "load", {{"path", "settings.json"}});
        ASSERT_FALSE(result) << text;
        EXPECT_FALSE(call(plugin, "set", {{"rid", 1}, {"key", "k"}, {"value", 1}})) << text;
        EXPECT_EQ(zorvane::testing::read_file(file), text);
    }
}

}  // namespace
}  // namespace zorvane::platform
