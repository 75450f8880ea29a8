/*
 * Exercises the SQLite wrapper against real database files in temporary folders. The fixture opens
 * a connection and creates table t; tests then prepare a statement, bind values, step or run it,
 * and read columns from the current row. Calls return an expected-style result, so the tests check
 * both the values and the exact error messages. Tests about opening a file make their own folder
 * and connection instead of using the fixture.
 */
#include "src/documents/sqlite_connection.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace zorvane::documents {
namespace {

// Drops the value type of a result and keeps only its error, so that text, integer and real reads
// fit the same table of cases. A successful read gives nullopt.
template <typename T>
std::optional<DbError> error_of(const std::expected<T, DbError>& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error();
}

// Gives each test its own database file with an empty table t. A failed ASSERT in SetUp keeps the
// test body from running, so the tests can use connection_ without checking it.
class SqliteConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Connection::open(folder_ / "test.db", {});
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        connection_ = std::move(*opened);
        ASSERT_TRUE(connection_
                        ->execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, r REAL, "
                                  "s TEXT, b BLOB)")
                        .has_value());
    }

    // Declared before connection_ and therefore destroyed after it: the database is closed before
    // the folder object goes away.
    zorvane::testing::TempFolder folder_;
    std::unique_ptr<Connection> connection_;
};

TEST_F(SqliteConnectionTest, BoundValuesComeBackWithTheirTypes) {
    auto insert = connection_->prepare("INSERT INTO t (id, n, r, s) VALUES (?, ?, ?, ?)");
    ASSERT_TRUE(insert.has_value());
    // Text with a quote, a NUL byte and non-ASCII characters is stored as given.
    const std::string tricky("it's \"x\"\0 ₹ 1,000", 19);
    // The length 19 given for tricky counts bytes: 8 up to the closing quote, 1 for the NUL, 1
    // space, 3 for the rupee sign in UTF-8 and 6 for the rest. Without it the string would stop at
    // the NUL.
    ASSERT_TRUE(insert->bind_all({"row-1", std::int64_t{-5}, 2.5, tricky}).has_value());
    ASSERT_TRUE(insert->run().has_value());
    EXPECT_EQ(connection_->changes(), 1);

    auto select = connection_->prepare("SELECT id, n, r, s, b FROM t WHERE id = ?");
    // Parameters are numbered from 1, as in SQLite itself.
    ASSERT_TRUE(select->bind(1, "row-1").has_value());
    ASSERT_TRUE(select->step().value());
    const auto row = select->row();
    EXPECT_EQ(row.text("id").value(), "row-1");
    EXPECT_EQ(row.integer("n").value(), -5);
    EXPECT_EQ(row.optional_real("r").value(), 2.5);
    EXPECT_EQ(row.text("s").value(), tricky);
    // The INSERT leaves b out, so it is NULL. An optional read of NULL succeeds with an empty
    // optional, whichever type is asked for; value() here unwraps the result, not the optional.
    EXPECT_EQ(row.optional_text("b").value(), std::nullopt);
    EXPECT_EQ(row.optional_integer("b").value(), std::nullopt);
    // A step past the last row is a success holding false, not an error.
    EXPECT_FALSE(select->step().value());
}

// A view with no characters and no pointer is still a text parameter, never NULL.
TEST_F(SqliteConnectionTest, AnEmptyViewBindsTheEmptyText) {
    auto insert = connection_->prepare("INSERT INTO t (id, s) VALUES ('row-1', ?)");
    ASSERT_TRUE(insert->bind(1, std::string_view{}).has_value());
    ASSERT_TRUE(insert->run().has_value());
    auto select = connection_->prepare("SELECT s FROM t");
    ASSERT_TRUE(select->step().value());
    // Had NULL been stored, this read would give nullopt, which does not equal the empty text.
    EXPECT_EQ(select->row().optional_text("s").value(), "");
}

TEST_F(SqliteConnectionTest, TypedReadsRefuseMissingColumnsAndOtherStorageClasses) {
    ASSERT_TRUE(
        connection_->execute("INSERT INTO t VALUES ('x', 7, 1.5, 'text', x'00')").has_value());
    auto select = connection_->prepare("SELECT id, n, r, s, b FROM t");
    ASSERT_TRUE(select->step().value());
    const auto row = select->row();
    struct Case {
        const char* name;
        std::function<std::optional<DbError>(const Row&)> read;
        const char* message;
    };
    // The optional reads are as strict as the plain ones: they allow NULL, not another storage
    // class. The real is 1.5, and it is refused rather than cut to 1.
    const Case cases[] = {
        {"integer as text", [](const Row& r) { return error_of(r.text("n")); },
         "column \"n\" holds INTEGER, expected TEXT"},
        {"text as integer", [](const Row& r) { return error_of(r.optional_integer("s")); },
         "column \"s\" holds TEXT, expected INTEGER"},
        {"real as integer", [](const Row& r) { return error_of(r.integer("r")); },
         "column \"r\" holds REAL, expected INTEGER"},
        {"blob as text", [](const Row& r) { return error_of(r.optional_text("b")); },
         "column \"b\" holds BLOB, expected TEXT"},
        {"text as real", [](const Row& r) { return error_of(r.optional_real("s")); },
         "column \"s\" holds TEXT, expected REAL"},
        {"missing column", [](const Row& r) { return error_of(r.text("snippet")); },
         "no column named \"snippet\" in the result"},
    };
    for (const auto& c : cases) {
        // All reads use the same row, so a refused read must leave it usable for the next one.
        const auto error = c.read(row);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->kind, DbErrorKind::Decode) << c.name;
        EXPECT_EQ(error->message, c.message) << c.name;
    }
    // An INTEGER is a fine REAL.
    EXPECT_EQ(row.optional_real("n").value(), 7.0);
}

TEST_F(SqliteConnectionTest, ColumnsAreFoundByNameInAnyOrderAndTheFirstOfTwoNamesWins) {
    // Column a appears twice, holding 1 and then 2, and the reads below must give 1. Column c
    // returns the bound parameter.
    auto statement = connection_->prepare("SELECT 1 AS a, 'x' AS b, 2 AS a, ? AS c");
    ASSERT_TRUE(statement.has_value());
    // The second round binds 8 to a statement that has already run to its end, with no explicit
    // reset in between.
    for (const std::int64_t value : {7, 8}) {
        ASSERT_TRUE(statement->bind(1, value).has_value());
        ASSERT_TRUE(statement->step().value());
        const auto row = statement->row();
        EXPECT_EQ(row.integer("c").value(), value);
        EXPECT_EQ(row.text("b").value(), "x");
        EXPECT_EQ(row.integer("a").value(), 1);
        // Repeats the read above: looking up a name again must give the same column, also after
        // the other lookups.
        EXPECT_EQ(row.integer("a").value(), 1);
        EXPECT_FALSE(row.integer("d").has_value());
        EXPECT_FALSE(statement->step().value());
    }
    // Another statement on the same connection answers its own columns.
    auto other = connection_->prepare("SELECT 3 AS c, 4 AS a");
    ASSERT_TRUE(other->step().value());
    EXPECT_EQ(other->row().integer("a").value(), 4);
}

TEST_F(SqliteConnectionTest, RefusesASecondStatementInOneText) {
    const auto prepared = connection_->prepare("DELETE FROM t; DROP TABLE t");
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().message, "statement text holds more than one statement");
    // Blanks and a line break after the semicolon do not count as a second statement.
    EXPECT_TRUE(connection_->prepare("SELECT 1;  \n").has_value());
}

TEST_F(SqliteConnectionTest, AFailedStepCanBeRunAgainWithOtherValues) {
    ASSERT_TRUE(connection_->execute("INSERT INTO t (id) VALUES ('dup')").has_value());
    auto insert = connection_->prepare("INSERT INTO t (id) VALUES (?)");
    ASSERT_TRUE(insert->bind(1, "dup").has_value());
    // The row 'dup' is already there, so the primary key refuses this insert. The message is
    // SQLite's own text.
    const auto failed = insert->run();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "UNIQUE constraint failed: t.id");
    // SQLite refuses to bind to a statement that has been stepped and not reset. The caller does
    // no reset here, so the wrapper has to take care of it after a failure.
    ASSERT_TRUE(insert->bind(1, "fresh").has_value());
    EXPECT_TRUE(insert->run().has_value());
}

TEST_F(SqliteConnectionTest, OneStatementRunsManyTimesWithNewValues) {
    auto insert = connection_->prepare("INSERT INTO t (id, n) VALUES (?, ?)");
    for (std::int64_t index = 0; index < 3; ++index) {
        // The id is a temporary string that is gone before run() is called on the next line, so
        // the binding must not depend on it staying alive.
        ASSERT_TRUE(insert->bind_all({std::to_string(index), index}).has_value());
        ASSERT_TRUE(insert->run().has_value()) << index;
    }
    auto select = connection_->prepare("SELECT id FROM t WHERE n >= ? ORDER BY n");
    // From 1, the query matches rows 1 and 2, and the single step leaves row 2 unread. The next
    // round then binds 2 while the statement is still in the middle of its rows.
    for (const auto& [from, first] : {std::pair{std::int64_t{1}, "1"}, {std::int64_t{2}, "2"}}) {
        // Rebinding in the middle of the rows starts the query over.
        ASSERT_TRUE(select->bind(1, from).has_value());
        ASSERT_TRUE(select->step().value());
        EXPECT_EQ(select->row().text("id").value(), first);
    }
}

TEST_F(SqliteConnectionTest, ACachedStatementStartsAfreshForTheNextUser) {
    ASSERT_TRUE(
        connection_->execute("INSERT INTO t (id, n) VALUES ('a', 1), ('b', 2)").has_value());
    {
        // The text matches the second prepare below exactly, and the inner scope ends this
        // statement's use before that prepare asks for it.
        auto select = connection_->prepare("SELECT id FROM t WHERE n >= ? ORDER BY id");
        ASSERT_TRUE(select->bind(1, std::int64_t{1}).has_value());
        ASSERT_TRUE(select->step().value());  // left in the middle of its rows
    }
    // Nothing is bound this time. With the old value 1 still in place, a restarted query would
    // give 'a' and a resumed one 'b', so a step without a row rules out both.
    auto again = connection_->prepare("SELECT id FROM t WHERE n >= ? ORDER BY id");
    // The earlier binding is gone: NULL matches nothing.
    EXPECT_FALSE(again->step().value());
}

TEST_F(SqliteConnectionTest, ATransactionRollsBackUnlessCommitted) {
    {
        // The insert goes through the connection, not the transaction object, and is still covered
        // by it. Leaving the scope without commit() undoes the insert.
        auto transaction = Transaction::begin(*connection_);
        ASSERT_TRUE(transaction.has_value());
        ASSERT_TRUE(connection_->execute("INSERT INTO t (id) VALUES ('dropped')").has_value());
        EXPECT_TRUE(connection_->in_transaction());
    }
    EXPECT_FALSE(connection_->in_transaction());
    {
        auto transaction = Transaction::begin(*connection_, TransactionMode::Immediate);
        ASSERT_TRUE(connection_->execute("INSERT INTO t (id) VALUES ('kept')").has_value());
        ASSERT_TRUE(transaction->commit().has_value());
    }
    // Joins the ids of all rows into one text, so a surviving 'dropped' would show up next to
    // 'kept'.
    auto select = connection_->prepare("SELECT group_concat(id) FROM t");
    ASSERT_TRUE(select->step().value());
    EXPECT_EQ(select->row().first_text().value(), "kept");
}

TEST(SqliteConnectionOpen, NamesTheFileWhenItCannotBeOpened) {
    zorvane::testing::TempFolder folder;
    ConnectionOptions options;
    // The folder exists and only the file is missing, so the refusal comes from this option; the
    // default options create the file, as the fixture relies on.
    options.create_if_missing = false;
    const auto missing = Connection::open(folder / "missing.db", options);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, DbErrorKind::Open);
    EXPECT_EQ(missing.error().message,
              "cannot open " + (folder / "missing.db").string() + ": unable to open database file");

    // A folder name with URI-like characters is just a name.
    std::filesystem::create_directories(folder / "a?mode=ro#x");
    // Read as a URI, the part after the question mark would be parameters and mode=ro would make
    // the database read-only. The write and the check for the file show that the path is taken
    // literally.
    const auto odd = Connection::open(folder / "a?mode=ro#x" / "d.db", {});
    ASSERT_TRUE(odd.has_value()) << odd.error().message;
    EXPECT_TRUE((*odd)->execute("CREATE TABLE t (x)").has_value());
    EXPECT_TRUE(std::filesystem::exists(folder / "a?mode=ro#x" / "d.db"));
}

TEST(SqliteConnectionOpen, AFileThatIsNotADatabaseIsRefused) {
    zorvane::testing::TempFolder folder;
    {
        std::FILE* file = std::fopen((folder / "junk.db").c_str(), "wb");
        std::fputs("this is not a database, just some text that is long enough", file);
        // Closing writes out the buffered text, so the file has its content before SQLite looks at
        // it.
        std::fclose(file);
    }
    // SQLite alone does not read the file until it is first used. The error is expected from open
    // itself, so open has to touch the content before it returns.
    const auto opened = Connection::open(folder / "junk.db", {});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message,
              "cannot open " + (folder / "junk.db").string() + ": file is not a database");
}

// A write the database has no room for (here SQLite's own page limit, which fails as a full
// disk does) says so in plain words.
TEST_F(SqliteConnectionTest, AWriteWithoutRoomSaysTheDiskIsFull) {
    // With SQLite's defaults the schema, table t and the index behind its primary key already take
    // three pages, so the database cannot grow at all.
    ASSERT_TRUE(connection_->execute("PRAGMA max_page_count = 3").has_value());
    // printf builds a text of 100000 characters, more than SQLite's largest page of 65536 bytes
    // can hold, so the insert must ask for new pages.
    const auto written = connection_->execute(
        "INSERT INTO t (id, s) VALUES ('big', printf('%.*c', 100000, 'x'))");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "The disk is full: free some space and try again");
}

// The write-ahead files outlive the last connection, so that the next start allocates
// nothing to open the database (a full disk would refuse it).
TEST(SqliteConnectionOpen, TheWriteAheadFilesStayAfterTheLastConnectionCloses) {
    // SQLite normally removes these files when the last connection closes, so finding them after
    // the inner scope means the wrapper asks for them to be kept.
    zorvane::testing::TempFolder folder;
    const auto file = folder / "kept.db";
    {
        auto opened = Connection::open(file, {});
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        ASSERT_TRUE((*opened)->execute("CREATE TABLE t (x)").has_value());
        ASSERT_TRUE((*opened)->execute("INSERT INTO t VALUES (1)").has_value());
    }
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(file.string() + "-shm"));
    auto again = Connection::open(file, {});
    ASSERT_TRUE(again.has_value()) << again.error().message;
    auto count = (*again)->prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count.has_value());
    // value_or(false) makes an error and a missing row fail in the same way.
    ASSERT_TRUE(count->step().value_or(false));
    // The row written before the close is found again when the database is opened with the kept
    // files beside it.
    EXPECT_EQ(count->row().first_integer().value_or(-1), 1);
}

}  // namespace
}  // namespace zorvane::documents
