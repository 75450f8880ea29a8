/*
 * Drives the settings store through its plug-in commands, and in places directly, against a file
 * in a temporary folder. Most tests run `load` first and pass the `rid` it answers to the commands
 * that follow, since a command before a successful load is refused. The store holds its values in
 * memory and on disk, so the tests compare both after a change, after a failure and after a second
 * store opens the same file.
 */
#include "src/platform/settings_store.h"

#include <gtest/gtest.h>

#include "src/tally/tally_settings_file.h"
#include "tests/src/platform/plugin_call.h"
#include "tests/support/file_size_limit.h"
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
    // Two of these paths end in the right file name and one begins with it, so matching a part of
    // the path would not be enough to refuse them all.
    for (const char* path :
         {"other.json", "../settings.json", "/tmp/settings.json", "settings.json/..", ""}) {
        const auto result = call(plugin, "load", {{"path", path}});
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), "only the store \"settings.json\" can be opened") << path;
    }
    // A refused load must leave the store closed: the error is about loading, not about the `rid`.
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
        // Nothing has written the file yet, so this also checks that a missing file loads as an
        // empty store instead of failing.
        const auto rid = call(plugin, "load", {{"path", "settings.json"}});
        ASSERT_TRUE(rid);
        // The spaces around the host are deliberate: the store must hand them back unchanged,
        // while the settings reader further down yields `tally-pc`.
        const nlohmann::json settings = {
            {"tallyHost", "  tally-pc "}, {"tallyPort", 9999}, {"tallyCompany", "Acme"}};
        ASSERT_TRUE(call(plugin, "set", {{"rid", *rid}, {"key", "settings"}, {"value", settings}}));
        // The answer is a pair of value and found flag, so a missing key, `[null,false]`, can be
        // told from a stored null.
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

    // The tally reader takes the path alone and shares no state with the store, so it sees just
    // what reached the disk.
    tally::TallyState state;
    ASSERT_TRUE(tally::read_tally_settings_file(state, file));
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
    // The object around 200 arrays makes 201 levels. The text is well-formed JSON, so depth alone
    // is the reason to refuse it.
    const std::string too_deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    for (const std::string& text : {std::string("[1,2]"), std::string("{\"settings\": "),
                                    std::string("\"text\""), too_deep}) {
        zorvane::testing::write_file(file, text);
        SettingsStore store(file);
        StorePlugin plugin(store);
        const auto result = call(plugin, "load", {{"path", "settings.json"}});
        ASSERT_FALSE(result) << text;
        // If this `set` went through, the file would be replaced by one holding just `k`, and the
        // user's text would be lost.
        EXPECT_FALSE(call(plugin, "set", {{"rid", 1}, {"key", "k"}, {"value", 1}})) << text;
        EXPECT_EQ(zorvane::testing::read_file(file), text);
    }
}

// The deepest value a bridge lets through (127 levels inside the request and its arguments)
// is written one level deeper, which is still within the limit the file is read back with.
TEST(StorePlugin, TheDeepestValueABridgePassesReadsBack) {
    const TempFolder folder;
    const auto file = folder / "settings.json";
    // The store's own object adds one level around these 127 arrays, so the file nests 128 deep.
    const auto deepest = nlohmann::json::parse(std::string(127, '[') + std::string(127, ']'));
    {
        SettingsStore store(file);
        ASSERT_TRUE(store.set("deep", deepest));
    }
    SettingsStore reopened(file);
    ASSERT_TRUE(reopened.reload());
    EXPECT_EQ(reopened.get("deep"), deepest);
}

// A write that fails part-way (the disk is full) leaves the file and the memory as they
// were, and the next write that fits keeps nothing of the failed one.
TEST(StorePlugin, AWriteThatFailsChangesNothing) {
    const TempFolder folder;
    const auto file = folder / "settings.json";
    SettingsStore store(file);
    StorePlugin plugin(store);
    const auto rid = call(plugin, "load", {{"path", "settings.json"}});
    ASSERT_TRUE(rid);
    // Each value alone is longer than the 64-byte limit set below. Deleting `other` still leaves
    // over 100 bytes to write for `kept`, so the shrinking write fails too.
    const std::string long_text(100, 'x');
    ASSERT_TRUE(call(plugin, "set", {{"rid", *rid}, {"key", "kept"}, {"value", long_text}}));
    ASSERT_TRUE(call(plugin, "set", {{"rid", *rid}, {"key", "other"}, {"value", long_text}}));
    const auto before = zorvane::testing::read_file(file);
    {
        // The limit lasts for this block; the later `set` needs it lifted to succeed.
        const zorvane::testing::FileSizeLimit full(64);
        const auto failed =
            call(plugin, "set", {{"rid", *rid}, {"key", "big"}, {"value", std::string(4096, 'x')}});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "File too large (os error 27)");
        EXPECT_FALSE(call(plugin, "delete", {{"rid", *rid}, {"key", "other"}}));
    }
    EXPECT_EQ(zorvane::testing::read_file(file), before);
    // Memory must match the untouched file: `big` was not added and `other` is still there.
    EXPECT_EQ(call(plugin, "keys", {{"rid", *rid}}), nlohmann::json::parse(R"(["kept","other"])"));
    ASSERT_TRUE(call(plugin, "set", {{"rid", *rid}, {"key", "next"}, {"value", 2}}));
    EXPECT_EQ(nlohmann::json::parse(zorvane::testing::read_file(file)),
              (nlohmann::json{{"kept", long_text}, {"next", 2}, {"other", long_text}}));
    // No temporary file is left behind by the failed writes.
    EXPECT_EQ(zorvane::testing::entries_in(folder.path()), 1U);
}

}  // namespace
}  // namespace zorvane::platform
