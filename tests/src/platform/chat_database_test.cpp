#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "src/platform/chat_migrations.h"
#include "src/platform/sql_plugin.h"
#include "tests/src/platform/plugin_call.h"
#include "tests/support/temp_folder.h"

namespace zorvane::platform {
namespace {

using zorvane::testing::TempFolder;

using testing::call;

// Reads the schema through a connection of its own, so the result shows what is in the file and
// not what ChatDatabase reports. Each entry is type and name, such as "table chats"; sorting on
// that text puts indexes before tables. The filter drops names SQLite reserves for itself, such as
// the automatic index behind a TEXT PRIMARY KEY, so the counts and lists in the tests hold only
// objects created by name.
std::vector<std::string> schema_names(const std::filesystem::path& file) {
    sqlite3* connection = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        connection,
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1",
        -1, &statement, nullptr);
    std::vector<std::string> names;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The text pointer is valid only until the next step or the finalize, so the string has to
        // be copied here.
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    // Finalize comes before close: sqlite3_close refuses with SQLITE_BUSY while a statement is
    // still alive and would leave the file open.
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return names;
}

// Opening compares a migration's recorded SQL with the current text and refuses the database on a
// difference. An edit to a released text, even to its whitespace, would therefore lock out
// databases that already applied it. A schema change belongs in a new migration at the end, with
// the count here raised.
TEST(ChatMigrations, TextsHaveTheirFixedSizesAndOrder) {
    const auto migrations = chat_migrations();
    ASSERT_EQ(migrations.size(), 3U);
    EXPECT_EQ(migrations[0].version, 1);
    EXPECT_EQ(migrations[0].description, "create_chats_and_messages");
    // The long first text is pinned by its length, its start and its end instead of being repeated
    // whole; the two short ones below are compared in full.
    EXPECT_EQ(migrations[0].sql.size(), 551U);
    EXPECT_TRUE(migrations[0].sql.starts_with(
        "\nCREATE TABLE IF NOT EXISTS chats (\n  id TEXT PRIMARY KEY NOT NULL,\n"));
    EXPECT_TRUE(migrations[0].sql.ends_with("ON chats(updated_at);\n"));
    EXPECT_EQ(migrations[1].version, 2);
    EXPECT_EQ(migrations[1].description, "add_company_to_chats");
    EXPECT_EQ(migrations[1].sql,
              "\nALTER TABLE chats ADD COLUMN company TEXT NOT NULL DEFAULT '';\n");
    // 62 characters of SQL plus the newline before and after it.
    EXPECT_EQ(migrations[1].sql.size(), 64U);
    EXPECT_EQ(migrations[2].version, 3);
    EXPECT_EQ(migrations[2].description, "add_messages_chat_created_index");
    EXPECT_EQ(migrations[2].sql,
              "\nCREATE INDEX IF NOT EXISTS idx_messages_chat_id_created_at ON "
              "messages(chat_id, created_at);\n");
}

TEST(ChatDatabase, FirstOpenCreatesTheSchemaAndASecondAppliesNothing) {
    const TempFolder folder;
    const auto file = folder / "chats.db";
    {
        // The inner block closes this database before the file is inspected and opened again, so
        // the second open can rely only on what was written to disk.
        ChatDatabase database(file);
        ASSERT_TRUE(database.open());
        EXPECT_EQ(database.applied_by_last_open(), (std::vector<std::int64_t>{1, 2, 3}));
    }
    // Five of these come from the migrations. The table zorvane_migrations is the database's own
    // record of what it applied, and the next open reads it to find nothing left to do.
    EXPECT_EQ(schema_names(file),
              (std::vector<std::string>{"index idx_chats_updated_at", "index idx_messages_chat_id",
                                        "index idx_messages_chat_id_created_at", "table chats",
                                        "table messages", "table zorvane_migrations"}));
    ChatDatabase again(file);
    ASSERT_TRUE(again.open());
    EXPECT_TRUE(again.applied_by_last_open().empty());
    const auto recorded =
        again.select("SELECT version, description FROM zorvane_migrations ORDER BY version", {});
    ASSERT_TRUE(recorded);
    EXPECT_EQ(nlohmann::json::parse(*recorded),
              nlohmann::json::parse(R"([{"version":1,"description":"create_chats_and_messages"},
                                                   {"version":2,"description":"add_company_to_chats"},
                                                   {"version":3,"description":"add_messages_chat_created_index"}])"));
}

// A database an older program left (the first two migrations, a chat with messages) gains
// the messages' time index on its next open; a chat's messages then come in the same order
// and the same text, read along the index without a sort.
TEST(ChatDatabase, AnExistingDatabaseGainsTheMessagesTimeIndex) {
    const TempFolder folder;
    const auto file = folder / "chats.db";
    // The rowid settles ties between equal times by insertion order. SQLite ends each index entry
    // with the rowid, so an index on (chat_id, created_at) already delivers this whole order.
    constexpr std::string_view messages =
        "SELECT id, chat_id, role, content, tool_calls_json, created_at FROM messages WHERE "
        "chat_id = $1 ORDER BY created_at ASC, rowid ASC";
    const nlohmann::json chat = nlohmann::json::array({"c1"});
    // Kept outside the block because the older database must be closed before the file is opened
    // with the full list of migrations.
    std::string before;
    {
        // Passing only the first two migrations leaves the file as a program that knew no third
        // one would.
        ChatDatabase older(file, chat_migrations().first(2));
        ASSERT_TRUE(older.open());
        ASSERT_TRUE(older.execute("INSERT INTO chats (id, title, created_at, updated_at) "
                                  "VALUES ('c1', 'Chat', 't', 't'), ('c2', 'Other', 't', 't')",
                                  {}));
        // Inserted out of time order; m1 and m2 share a millisecond and keep their insert order.
        for (const auto& [id, chat_id, at] :
             {std::tuple{"m3", "c1", "2025-04-01T09:00:02.000Z"},
              std::tuple{"m1", "c1", "2025-04-01T09:00:01.000Z"},
              std::tuple{"o1", "c2", "2025-04-01T09:00:00.000Z"},
              std::tuple{"m2", "c1", "2025-04-01T09:00:01.000Z"}}) {
            // The tool call text carries nested escaped quotes and a character outside ASCII, so
            // the comparison of the two reads also covers escaping. By rowid the order is m3, m1,
            // o1, m2; o1 belongs to chat c2 and must not show up in the result.
            ASSERT_TRUE(older.execute(
                "INSERT INTO messages (id, chat_id, role, content, tool_calls_json, created_at) "
                "VALUES ($1, $2, 'user', 'text', $3, $4)",
                {id, chat_id, R"({"steps":[{"output":"\"quoted\" ₹"}]})", at}));
        }
        auto read = older.select(messages, chat);
        ASSERT_TRUE(read) << read.error();
        before = *read;
    }
    // Two indexes and three tables: the time index is not there yet, so its appearance below is
    // due to the next open.
    ASSERT_EQ(schema_names(file).size(), 5U);

    ChatDatabase database(file);
    ASSERT_TRUE(database.open());
    EXPECT_EQ(database.applied_by_last_open(), (std::vector<std::int64_t>{3}));
    const auto after = database.select(messages, chat);
    ASSERT_TRUE(after) << after.error();
    // Compares the raw reply text, not parsed JSON, so a change in member order or escaping would
    // fail too.
    EXPECT_EQ(*after, before);
    std::vector<std::string> order;
    for (const auto& row : nlohmann::json::parse(*after)) {
        order.push_back(row.at("id").get<std::string>());
    }
    // m1 and m2 have the same time and follow their insertion order; m3 went in first but is the
    // latest.
    EXPECT_EQ(order, (std::vector<std::string>{"m1", "m2", "m3"}));

    const auto plan = database.select("EXPLAIN QUERY PLAN " + std::string(messages), chat);
    ASSERT_TRUE(plan) << plan.error();
    std::vector<std::string> steps;
    for (const auto& row : nlohmann::json::parse(*plan)) {
        steps.push_back(row.at("detail").get<std::string>());
    }
    // The list must hold exactly this one step. If SQLite had to sort, the plan would carry a
    // further row for a temporary B-tree.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "SEARCH messages USING INDEX idx_messages_chat_id_created_at (chat_id=?)"}));
}

TEST(ChatDatabase, RefusesADatabaseWhoseRecordedMigrationDiffers) {
    const TempFolder folder;
    const auto file = folder / "chats.db";
    {
        ChatDatabase database(file);
        ASSERT_TRUE(database.open());
        // Changes the recorded text of migration 2 and leaves the schema alone, so the mismatch in
        // the record is by itself enough to refuse the open.
        ASSERT_TRUE(database.execute(
            "UPDATE zorvane_migrations SET sql = 'changed' WHERE version = 2", {}));
    }
    ChatDatabase again(file);
    const auto opened = again.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "migration 2 was changed after it was applied");
    EXPECT_FALSE(again.is_open());
}

TEST(ChatDatabase, AFailedMigrationLeavesNoRecordAndNoHalfChange) {
    const TempFolder folder;
    const auto file = folder / "chats.db";
    // Migration 2 first creates b, which works, and then fails because migration 1 already created
    // a. The failure comes halfway through on purpose, so that there is something to undo.
    constexpr Migration broken[] = {
        {1, "first", "CREATE TABLE a (x TEXT);"},
        {2, "second", "CREATE TABLE b (y TEXT); CREATE TABLE a (x TEXT);"},
    };
    ChatDatabase database(file, broken);
    const auto opened = database.open();
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("migration 2 (second) failed"), std::string::npos);
    // Table a stays because migration 1 had finished before the failure. The absence of b shows
    // that a migration is applied as a whole or not at all.
    EXPECT_EQ(schema_names(file),
              (std::vector<std::string>{"table a", "table zorvane_migrations"}));
}

// GoogleTest builds a new fixture for each test, so no rows, limits or load state carry over. The
// member order matters: the database needs the folder's path and the plugin needs the database,
// and destruction in reverse removes the folder last. The database starts out closed; the "load"
// command opens it. Limits set on the database member take effect on the plugin's calls.
class SqlPluginTest : public ::testing::Test {
  protected:
    TempFolder folder;
    ChatDatabase database{folder / "chats.db"};
    SqlPlugin plugin{database};
};

TEST_F(SqlPluginTest, InsertsAndSelectsAChatWithNumberedParameters) {
    ASSERT_EQ(call(plugin, "load", {{"db", "sqlite:chats.db"}}), nlohmann::json("sqlite:chats.db"));
    // $4 appears twice, so four values fill five columns. The title contains a quote and SQL of
    // its own; it comes back unchanged below because values are bound and never pasted into the
    // statement.
    const auto inserted = call(
        plugin, "execute",
        {{"db", "sqlite:chats.db"},
         {"query",
          "INSERT INTO chats (id, title, company, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, $4)"},
         {"values", {"c1", "Robert'); DROP TABLE chats;--", "Acme", "2026-01-01T00:00:00.000Z"}}});
    ASSERT_TRUE(inserted) << inserted.error();
    EXPECT_EQ(*inserted, nlohmann::json::parse("[1, 1]"));
    const auto rows =
        call(plugin, "select",
             {{"db", "sqlite:chats.db"},
              {"query", "SELECT id, title, company, updated_at FROM chats WHERE id = $1"},
              {"values", {"c1"}}});
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, nlohmann::json::parse(
                         R"([{"id":"c1","title":"Robert'); DROP TABLE chats;--","company":"Acme",
                                               "updated_at":"2026-01-01T00:00:00.000Z"}])"));
}

TEST_F(SqlPluginTest, DeletingAChatRemovesItsMessages) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    const nlohmann::json db = "sqlite:chats.db";
    ASSERT_TRUE(
        call(plugin, "execute",
             {{"db", db},
              {"query",
               "INSERT INTO chats (id, title, created_at, updated_at) VALUES ($1, 't', 'a', 'a')"},
              {"values", {"c1"}}}));
    ASSERT_TRUE(
        call(plugin, "execute",
             {{"db", db},
              {"query",
               "INSERT INTO messages (id, chat_id, role, content, tool_calls_json, created_at) "
               "VALUES ($1, $2, 'user', $3, $4, 'a')"},
              {"values", {"m1", "c1", "hello", nullptr}}}));
    ASSERT_TRUE(
        call(plugin, "execute",
             {{"db", db}, {"query", "DELETE FROM chats WHERE id = $1"}, {"values", {"c1"}}}));
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", "SELECT count(*) AS n FROM messages"}}),
              nlohmann::json::parse(R"([{"n":0}])"));
}

TEST_F(SqlPluginTest, RefusesOtherDatabasesAndUnsafeCalls) {
    // Loaded first so that the refusals below come from the checks on the arguments and not from a
    // database that is not open.
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    // One refused call: the name labels a failure, and the message must match the reply exactly.
    struct Case {
        const char* name;
        const char* command;
        nlohmann::json args;
        const char* message;
    };
    const Case cases[] = {
        {"other database",
         "load",
         {{"db", "sqlite:documents.db"}},
         "only the database \"sqlite:chats.db\" can be opened"},
        {"path out of the folder",
         "load",
         {{"db", "sqlite:../chats.db"}},
         "only the database \"sqlite:chats.db\" can be opened"},
        {"absolute path",
         "select",
         {{"db", "sqlite:/tmp/chats.db"}, {"query", "SELECT 1"}},
         "only the database \"sqlite:chats.db\" can be opened"},
        {"no name", "load", nlohmann::json::object(), "missing text argument `db`"},
        {"two statements",
         "execute",
         {{"db", "sqlite:chats.db"}, {"query", "DELETE FROM chats; DROP TABLE messages"}},
         "only one statement can run per call"},
        {"missing value",
         "select",
         {{"db", "sqlite:chats.db"},
          {"query", "SELECT * FROM chats WHERE id = $2"},
          {"values", {"a"}}},
         "no value given for parameter $2"},
        {"named parameter",
         "select",
         {{"db", "sqlite:chats.db"},
          {"query", "SELECT * FROM chats WHERE id = :id"},
          {"values", {"a"}}},
         "unsupported parameter :id; use $1, $2, …"},
        {"values not a list",
         "select",
         {{"db", "sqlite:chats.db"}, {"query", "SELECT $1"}, {"values", "a"}},
         "`values` must be a list"},
    };
    for (const auto& test : cases) {
        const auto result = call(plugin, test.command, test.args);
        // Ends the test at a call that was let through, since there would be no error to read on
        // the next line.
        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error(), test.message) << test.name;
    }
    // All six objects are still there, so the DROP TABLE in the two-statement case did not run.
    EXPECT_EQ(schema_names(folder / "chats.db").size(), 6U);
}

TEST_F(SqlPluginTest, NoOtherFileIsReachedAndARunawayStatementEnds) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    const auto other = folder / "other.db";
    // The last entry is wrapped in std::string because the elements of the list must share one
    // type for the loop to deduce it; the first two are strings already.
    for (const std::string& query :
         {"ATTACH DATABASE '" + other.string() + "' AS other",
          "VACUUM INTO '" + other.string() + "'", std::string("DETACH DATABASE main")}) {
        EXPECT_FALSE(call(plugin, "execute", {{"db", "sqlite:chats.db"}, {"query", query}}))
            << query;
    }
    // A refusal alone is not enough: the statements must not have created the file before failing.
    EXPECT_FALSE(std::filesystem::exists(other));

    // The recursive query has no end condition, so only this limit stops it. "interrupted" is
    // SQLite's own message for a statement cut short.
    database.set_statement_time_limit(std::chrono::milliseconds(50));
    const auto runaway = call(plugin, "select",
                              {{"db", "sqlite:chats.db"},
                               {"query",
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                "SELECT count(*) FROM n"}});
    ASSERT_FALSE(runaway);
    EXPECT_EQ(runaway.error(), "interrupted");
    // The time limit still applies here, yet a short statement succeeds: an interruption ends one
    // statement and leaves the connection usable.
    EXPECT_TRUE(call(plugin, "select", {{"db", "sqlite:chats.db"}, {"query", "SELECT 1"}}));
}

// The page may read the store's own settings but set none: a pragma could write the schema
// by hand, make the database read-only, cap its size or move its temporary files.
TEST_F(SqlPluginTest, PragmasAreReadOnlyAndFew) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    const nlohmann::json db = "sqlite:chats.db";
    for (const char* query :
         {"PRAGMA writable_schema = 1", "PRAGMA writable_schema", "PRAGMA query_only = 1",
          "PRAGMA max_page_count = 1", "PRAGMA temp_store_directory = '/tmp'",
          "PRAGMA foreign_keys = OFF", "PRAGMA journal_mode = DELETE", "PRAGMA user_version = 7",
          "PRAGMA main.foreign_keys = 0", "PRAGMA cache_size = 1000000000"}) {
        const auto result = call(plugin, "execute", {{"db", db}, {"query", query}});
        ASSERT_FALSE(result) << query;
        EXPECT_EQ(result.error(), "not authorized") << query;
    }
    // SQLite's usual default is 0, so the 1 shows both that the connection switched enforcement on
    // and that the refused attempts above left it on.
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", "PRAGMA foreign_keys"}}),
              nlohmann::json::parse(R"([{"foreign_keys":1}])"));
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", "PRAGMA journal_mode"}}),
              nlohmann::json::parse(R"([{"journal_mode":"wal"}])"));
}

// One value holds at most 64 MiB and a row of a select at most 64 MiB of texts and blobs;
// writing the rows out counts against the statement's time, so a few huge rows cannot run
// on where SQLite's own work is done.
TEST_F(SqlPluginTest, HugeRowsAreRefusedAndWritingRowsOutIsTimed) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    const nlohmann::json db = "sqlite:chats.db";
    struct Case {
        const char* query;
        const char* message;
    };
    // 64 MiB is 67,108,864 bytes. The first two queries return only a length, a tiny row, so it is
    // the limit on a single value that refuses them. In the third each blob of 40,000,000 bytes
    // fits, but the row's 80,000,000 do not.
    const Case cases[] = {
        {"SELECT length(zeroblob(100000000)) AS n", "string or blob too big"},
        {"SELECT length(randomblob(70000000)) AS n", "string or blob too big"},
        {"SELECT zeroblob(40000000) AS a, zeroblob(40000000) AS b",
         "a row of the result is larger than 67108864 bytes"},
    };
    for (const auto& [query, message] : cases) {
        const auto result = call(plugin, "select", {{"db", db}, {"query", query}});
        ASSERT_FALSE(result) << query;
        EXPECT_EQ(result.error(), message) << query;
    }
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", "SELECT length(zeroblob(60000000)) AS n"}}),
              nlohmann::json::parse(R"([{"n":60000000}])"));

    // The rows together, with small limits.
    const auto ten_rows = [](const char* value) {
        // Builds a query that returns the given SQL expression in ten rows, so the total is ten
        // times the size of one value.
        return std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < 10) SELECT ") +
               value + " AS v FROM n";
    };
    // 1001 bytes break the row limit. Ten rows of 501 pass it but add up to 5010 and break the
    // total. Ten rows of 500 make exactly 5000 and are accepted, so the limit itself is still
    // allowed and column names and JSON punctuation do not count towards it.
    database.set_result_limits({.row = 1000, .total = 5000});
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", ten_rows("zeroblob(1001)")}}).error(),
              "a row of the result is larger than 1000 bytes");
    EXPECT_EQ(call(plugin, "select", {{"db", db}, {"query", ten_rows("printf('%.*c', 501, 'x')")}})
                  .error(),
              "the result is larger than 5000 bytes");
    EXPECT_TRUE(call(plugin, "select", {{"db", db}, {"query", ten_rows("printf('%.*c', 500, 'x')")}}));
    // Lifts the small limits again; under them the blobs of 10,000,000 bytes below would be
    // refused for their size before time ran out.
    database.set_result_limits({});

    // SQLite's own work here is a few steps; writing the rows out is what takes the time.
    database.set_statement_time_limit(std::chrono::milliseconds(1));
    // Each blob is written as a list of byte values, so a row of 10,000,000 zeros becomes about 20
    // million characters of JSON, far more than fits in a millisecond.
    const auto slow = call(plugin, "select",
                           {{"db", db},
                            {"query",
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 4) SELECT zeroblob(10000000) AS b FROM n"}});
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), "interrupted");
}

TEST_F(SqlPluginTest, QueriesBeforeLoadAreRefused) {
    const auto result = call(plugin, "select", {{"db", "sqlite:chats.db"}, {"query", "SELECT 1"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "database sqlite:chats.db is not loaded");
}

// The rows' text is written straight from SQLite, member by member, and must stay what an
// object keyed by column name gives: names in byte order, a repeated name keeping the later
// column, texts escaped (invalid UTF-8 replaced), blobs as lists of byte values.
TEST_F(SqlPluginTest, RowsAreWrittenAsObjectsKeyedByColumnName) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    // Calls the plugin directly to get the reply as raw text, since parsed JSON would hide the
    // member order and escaping under test. The reply starts as an error, so a command that never
    // answers shows up as "failed: no answer". The responder refers to a local variable, so the
    // answer has to arrive before the lambda returns.
    const auto text = [&](const std::string& query) {
        CommandReply reply = std::unexpected(std::string("no answer"));
        const Responder responder([&](CommandReply answer) { reply = std::move(answer); });
        EXPECT_TRUE(plugin.invoke("select", {{"db", "sqlite:chats.db"}, {"query", query}}, responder));
        return reply ? *reply : "failed: " + reply.error();
    };
    // Byte order puts the capital in "Beta" ahead of "alpha", and "n" ahead of the longer "naïve
    // key". In x'c328' the byte c3 opens a two-byte sequence that 28 cannot complete, so c3
    // becomes U+FFFD while 28 stays as "(". The replacement's bytes sit in an ordinary literal
    // because a raw string would not interpret the \x escapes.
    EXPECT_EQ(text("SELECT 'b' AS zeta, 1 AS alpha, -7 AS Beta, x'00ff' AS blob, 'first' AS dup, "
                   "'say \"hi\"' || char(10) || '\\' AS quoted, CAST(x'c328' AS TEXT) AS bad, "
                   "2.5 AS f, NULL AS n, char(1) AS control, 'é' AS \"naïve key\", 'second' AS dup"),
              R"([{"Beta":-7,"alpha":1,"bad":")" "\xEF\xBF\xBD" R"((","blob":[0,255],"control":"\u0001",)"
              R"("dup":"second","f":2.5,"n":null,"naïve key":"é","quoted":"say \"hi\"\n\\","zeta":"b"}])");
    EXPECT_EQ(text("SELECT 1 AS n WHERE 0"), "[]");
    // hex() writes two digits per byte, so 150,000 zero bytes become 300,000 characters, then
    // 600,000 and 900,000. "big" comes before "i" although the query selects i first.
    EXPECT_EQ(text("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3) "
                   "SELECT i, replace(hex(zeroblob(i * 150000)), '0', 'x') AS big FROM k"),
              R"([{"big":")" + std::string(300000, 'x') + R"(","i":1},{"big":")" +
                  std::string(600000, 'x') + R"(","i":2},{"big":")" + std::string(900000, 'x') +
                  R"(","i":3}])");
}

TEST_F(SqlPluginTest, ValuesKeepTheirTypes) {
    ASSERT_TRUE(call(plugin, "load", {{"db", "sqlite:chats.db"}}));
    // SQLite has no boolean type, so true comes back as 1, and an object is stored as compact JSON
    // text, which returns as a string and not as an object.
    const auto rows =
        call(plugin, "select",
             {{"db", "sqlite:chats.db"},
              {"query", "SELECT $1 AS i, $2 AS d, $3 AS t, $4 AS n, $5 AS b, $6 AS j"},
              {"values", {42, 2.5, "x", nullptr, true, {{"k", 1}}}}});
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, nlohmann::json::parse(
                         R"([{"i":42,"d":2.5,"t":"x","n":null,"b":1,"j":"{\"k\":1}"}])"));
}

}  // namespace
}  // namespace zorvane::platform
