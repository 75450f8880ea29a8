/*
 * Opens the documents database in temporary folders and checks what init_documents_db leaves
 * there: folders, tables, indexes, triggers and connection settings. Several tests follow one
 * path: change the schema by hand, let go of the open state, open the same folder again and look
 * at the repaired result. Others write rows through plain SQL and watch the triggers, foreign keys
 * and unique indexes react. The last ones cover refused opening, a pool with no free connection
 * and the time format. After state_.reset() a test must work through the pool of the newly opened
 * state.
 */
#include "src/documents/documents_db.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/documents/now_utc_iso.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/unprivileged_child.h"

namespace zorvane::documents {
namespace {

using testing::DocumentsDatabaseTest;
using testing::insert_document;
using testing::insert_link;
using testing::insert_text;
using testing::query_count;
using testing::query_text;
using testing::run_sql;

// Every schema object as "type name: sql", in name order.
std::vector<std::string> schema_of(ConnectionPool& pool) {
    // The result is compared between two openings, so the query sorts by name to keep the order
    // stable.
    std::vector<std::string> objects;
    // Declared before the statement, so the connection outlives it: locals are destroyed in
    // reverse order.
    auto connection = pool.acquire();
    EXPECT_TRUE(connection.has_value());
    // SQLite stores no SQL text for the indexes it makes itself for keys. COALESCE turns that NULL
    // into an empty string, as joining with NULL would make the whole line NULL.
    auto statement = (*connection)
                         ->prepare(
                             "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM "
                             "sqlite_master ORDER BY name");
    EXPECT_TRUE(statement.has_value());
    while (true) {
        const auto stepped = statement->step();
        // Two different results end the loop: a failed step, which holds no value, and a step that
        // holds false because no row is left.
        if (!stepped || !*stepped) {
            break;
        }
        objects.push_back(*statement->row().first_text());
    }
    return objects;
}

std::vector<std::string> names_of(ConnectionPool& pool, std::string_view type) {
    std::vector<std::string> names;
    auto connection = pool.acquire();
    // In LIKE the underscore stands for exactly one character. 'documents_fts_%' therefore hides
    // the index's helper tables such as documents_fts_data but keeps documents_fts itself, which
    // has nothing after "fts". The other pattern hides SQLite's own objects.
    auto statement =
        (*connection)
            ->prepare(
                "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                "AND name NOT LIKE 'documents_fts_%' ORDER BY name");
    EXPECT_TRUE(statement->bind(1, type).has_value());
    while (true) {
        const auto stepped = statement->step();
        if (!stepped || !*stepped) {
            break;
        }
        names.push_back(*statement->row().first_text());
    }
    return names;
}

std::vector<std::string> fts_matches(ConnectionPool& pool, std::string_view query) {
    std::vector<std::string> ids;
    auto connection = pool.acquire();
    // The index is joined to document_text by rowid because the document id is kept there. Sorting
    // by id instead of rank lets tests compare against a fixed list.
    auto statement =
        (*connection)
            ->prepare(
                "SELECT dt.document_id FROM documents_fts JOIN document_text dt ON dt.rowid = "
                "documents_fts.rowid WHERE documents_fts MATCH ? ORDER BY dt.document_id");
    EXPECT_TRUE(statement.has_value()) << statement.error().message;
    EXPECT_TRUE(statement->bind(1, query).has_value());
    while (true) {
        const auto stepped = statement->step();
        // A failed step is reported here before the loop ends; otherwise a bad match expression
        // would look like a search without hits.
        EXPECT_TRUE(stepped.has_value()) << stepped.error().message;
        if (!stepped || !*stepped) {
            break;
        }
        ids.push_back(*statement->row().first_text());
    }
    return ids;
}

TEST_F(DocumentsDatabaseTest, CreatesTheFoldersTheFileAndTheWholeSchema) {
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "documents" / "blobs"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "documents" / "documents.db"));
    EXPECT_EQ(query_text(pool(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_count(pool(), "PRAGMA foreign_keys"), 1);
    // 2^30 is 1073741824 bytes. The shift is done on a 64-bit value to match the type of the
    // count.
    EXPECT_EQ(query_count(pool(), "PRAGMA mmap_size"), std::int64_t{1} << 30);
    EXPECT_TRUE(state_->fts_available);
    EXPECT_FALSE(state_->documents_worker_paused.load());
    EXPECT_TRUE(state_->company_organizations.snapshot().empty());

    // The lists are compared whole and in name order, so a table, index or trigger added to the
    // schema must be added here as well, at its sorted place.
    EXPECT_EQ(names_of(pool(), "table"),
              (std::vector<std::string>{"audit_item_overrides", "document_extractions",
                                        "document_links", "document_statements", "document_text",
                                        "documents", "documents_fts", "email_intake_items", "rules",
                                        "tally_requests", "task_events", "task_threads", "tasks"}));
    EXPECT_EQ(
        names_of(pool(), "index"),
        (std::vector<std::string>{
            "idx_document_links_target", "idx_document_links_unique", "idx_document_statements_csv",
            "idx_documents_company_list", "idx_documents_company_sha", "idx_documents_doc_type",
            "idx_documents_id_company", "idx_documents_status", "idx_email_intake_items_document", "idx_tally_requests_pending",
            "idx_task_events_task", "idx_tasks_dedupe", "idx_tasks_status"}));
    // Three triggers keep link_count in step with document_links, and three keep the full-text
    // index in step with document_text.
    EXPECT_EQ(
        names_of(pool(), "trigger"),
        (std::vector<std::string>{"document_links_count_ad", "document_links_count_ai",
                                  "document_links_count_au", "document_text_ad",
                                  "document_text_ai", "document_text_au"}));
}

TEST_F(DocumentsDatabaseTest, OpeningAgainKeepsTheSchemaAndTheRows) {
    insert_document(pool(), {.id = "doc-1"});
    const auto first = schema_of(pool());
    // SQLite raises this counter with each schema change. Dropping an object and making it again
    // with the same SQL would leave schema_of unchanged but not this number.
    const auto schema_version = query_count(pool(), "PRAGMA schema_version");
    // Ends the first opening, so the call below meets the folder as a new start would.
    state_.reset();

    auto reopened = init_documents_db(folder_.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ(schema_of(*(*reopened)->pool), first);
    EXPECT_EQ(query_count(*(*reopened)->pool, "SELECT COUNT(*) FROM documents"), 1);
    // Nothing was dropped or made again: a database already in shape is only read.
    EXPECT_EQ(query_count(*(*reopened)->pool, "PRAGMA schema_version"), schema_version);
}

TEST_F(DocumentsDatabaseTest, FullTextIndexFollowsInsertUpdateAndDelete) {
    insert_document(pool(), {.id = "doc-1"});
    insert_document(pool(), {.id = "doc-2", .sha256 = std::string(64, 'b')});
    insert_text(pool(), "doc-1", "Tax invoice from Sharma Traders");
    insert_text(pool(), "doc-2", "Bank statement for March");
    // The text says "Sharma" and the query "sharma": the index folds case.
    EXPECT_EQ(fts_matches(pool(), "sharma"), std::vector<std::string>{"doc-1"});
    // The star after the quoted word asks for a prefix, so "stat" finds "Statement".
    EXPECT_EQ(fts_matches(pool(), "\"stat\"*"), std::vector<std::string>{"doc-2"});

    // The index must drop the old words as well as take in the new ones, so both are searched for
    // afterwards.
    run_sql(pool(),
            "UPDATE document_text SET content = 'Credit note from Gupta' WHERE "
            "document_id = 'doc-1'");
    EXPECT_TRUE(fts_matches(pool(), "sharma").empty());
    EXPECT_EQ(fts_matches(pool(), "gupta"), std::vector<std::string>{"doc-1"});

    // Only the documents row is deleted here. Its text goes by the foreign key cascade, and that
    // delete in turn must fire the trigger that clears the index.
    run_sql(pool(), "DELETE FROM documents WHERE id = 'doc-1'");
    EXPECT_TRUE(fts_matches(pool(), "gupta").empty());
    EXPECT_EQ(fts_matches(pool(), "march"), std::vector<std::string>{"doc-2"});
    // The index and its content agree after all three kinds of change.
    run_sql(pool(), "INSERT INTO documents_fts(documents_fts, rank) VALUES('integrity-check', 1)");
}

TEST_F(DocumentsDatabaseTest, IndexCreatedOnAnExistingDatabaseFindsTheStoredText) {
    // A database written while full-text search was unavailable: text, but no index.
    run_sql(pool(), "DROP TABLE documents_fts");
    // The triggers have to go with the table: they write to documents_fts, so inserting the text
    // below would fail while they were still in place.
    for (const auto* trigger : {"document_text_ai", "document_text_ad", "document_text_au"}) {
        run_sql(pool(), std::string("DROP TRIGGER ") + trigger);
    }
    insert_document(pool(), {.id = "doc-old"});
    insert_text(pool(), "doc-old", "Old electricity bill");
    state_.reset();

    auto reopened = init_documents_db(folder_.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    // No trigger saw this text being stored, so a hit proves that opening filled the new index
    // from document_text.
    EXPECT_EQ(fts_matches(*(*reopened)->pool, "electricity"), std::vector<std::string>{"doc-old"});
}

TEST_F(DocumentsDatabaseTest, AnIndexWithoutPrefixListsIsMadeAgainFromTheStoredText) {
    // The index as an earlier version made it: no one- and two-letter prefix lists.
    insert_document(pool(), {.id = "doc-old"});
    insert_text(pool(), "doc-old", "Old electricity bill");
    run_sql(pool(), "DROP TABLE documents_fts");
    // This index has the right name but lacks the prefix option, so a check for existence alone
    // would accept it. It also starts empty: an fts5 table over outside content does not read the
    // rows already there.
    run_sql(pool(),
            "CREATE VIRTUAL TABLE documents_fts USING fts5(content, content='document_text', "
            "content_rowid='rowid')");
    state_.reset();

    auto reopened = init_documents_db(folder_.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto& pool = *(*reopened)->pool;
    EXPECT_NE(query_text(pool, "SELECT sql FROM sqlite_master WHERE name = 'documents_fts'")
                  .find("prefix='1 2'"),
              std::string::npos);
    // The hit needs both steps of the repair, a new index and its filling from the stored text.
    EXPECT_EQ(fts_matches(pool, "\"el\"*"), std::vector<std::string>{"doc-old"});
    // The index on company and sha256 is unique, so a second document gets a hash of its own.
    insert_document(pool, {.id = "doc-new", .sha256 = std::string(64, 'b')});
    insert_text(pool, "doc-new", "New electricity bill");
    // Both texts contain "electricity", one indexed by the rebuild and the other by the insert
    // trigger, so two hits show that the triggers work with the new table.
    EXPECT_EQ(fts_matches(pool, "\"e\"*").size(), 2u);
    run_sql(pool, "INSERT INTO documents_fts(documents_fts, rank) VALUES('integrity-check', 1)");
}

TEST_F(DocumentsDatabaseTest, EveryDocumentKeepsItsNumberOfLinksOfAnyCompany) {
    insert_document(pool(), {.id = "doc-1"});
    insert_document(pool(), {.id = "doc-2", .sha256 = std::string(64, 'b')});
    // Gives one line such as "doc-1=2 doc-2=1". The inner query sorts by id so that the joined
    // text has a fixed order.
    const auto counts = [&] {
        return query_text(pool(),
                          "SELECT group_concat(id || '=' || link_count, ' ') FROM "
                          "(SELECT id, link_count FROM documents ORDER BY id)");
    };
    EXPECT_EQ(counts(), "doc-1=0 doc-2=0");
    insert_link(pool(), "l1", "doc-1", "Acme Ltd", "voucher", "v1");
    // The link belongs to another company than l1 yet counts for the same document: the number is
    // kept per document only.
    insert_link(pool(), "l2", "doc-1", "Other Co", "voucher", "v2");
    insert_link(pool(), "l3", "doc-2", "Acme Ltd", "voucher", "v3");
    EXPECT_EQ(counts(), "doc-1=2 doc-2=1");
    // Refreshing an existing link (the same document and target) adds nothing.
    run_sql(pool(),
            "INSERT INTO document_links (id, document_id, company, target_type, target_id, "
            "link_method, created_at) VALUES ('l4', 'doc-1', 'Acme Ltd', 'voucher', 'v1', "
            "'auto', 'now') ON CONFLICT(document_id, target_type, target_id) DO UPDATE SET "
            "link_method = excluded.link_method");
    EXPECT_EQ(counts(), "doc-1=2 doc-2=1");
    // Moving a link must change two rows: doc-1 goes from 2 to 1 and doc-2 from 1 to 2.
    run_sql(pool(), "UPDATE document_links SET document_id = 'doc-2' WHERE id = 'l2'");
    EXPECT_EQ(counts(), "doc-1=1 doc-2=2");
    run_sql(pool(), "DELETE FROM document_links WHERE id = 'l3'");
    EXPECT_EQ(counts(), "doc-1=1 doc-2=1");
    // The link l1 goes with its document by cascade. The count of doc-2 must not be touched by
    // that.
    run_sql(pool(), "DELETE FROM documents WHERE id = 'doc-1'");
    EXPECT_EQ(counts(), "doc-2=1");
}

TEST_F(DocumentsDatabaseTest, ADatabaseWithoutLinkCountsGetsThemFromItsLinks) {
    insert_document(pool(), {.id = "doc-1"});
    insert_document(pool(), {.id = "doc-2", .sha256 = std::string(64, 'b')});
    insert_link(pool(), "l1", "doc-1", "Acme Ltd", "voucher", "v1");
    insert_link(pool(), "l2", "doc-1", "Other Co", "voucher", "v2");
    // The table, index and triggers as an earlier version made them.
    for (const auto* statement :
         {"DROP INDEX idx_documents_company_list", "DROP TRIGGER document_links_count_ai",
          "DROP TRIGGER document_links_count_ad", "DROP TRIGGER document_links_count_au",
          "ALTER TABLE documents DROP COLUMN link_count",
          "CREATE INDEX idx_documents_company_created ON documents(company, created_at DESC)"}) {
        // The list order matters: SQLite refuses to drop a column that an index or trigger still
        // uses, so those are dropped before link_count.
        run_sql(pool(), statement);
    }
    state_.reset();

    auto reopened = init_documents_db(folder_.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto& pool = *(*reopened)->pool;
    // The counts come from links stored before the column existed. doc-1 has two, and doc-2 has
    // none and must show 0, not NULL.
    EXPECT_EQ(query_text(pool,
                         "SELECT group_concat(id || '=' || link_count, ' ') FROM "
                         "(SELECT id, link_count FROM documents ORDER BY id)"),
              "doc-1=2 doc-2=0");
    // Of the two listing indexes just one may remain, so opening has to remove the older one when
    // it makes its replacement.
    EXPECT_EQ(query_count(pool,
                          "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                          "('idx_documents_company_created', 'idx_documents_company_list')"),
              1);
    // Filling the column once is not enough; this insert shows that the count triggers were made
    // again too.
    insert_link(pool, "l3", "doc-2", "Acme Ltd", "voucher", "v3");
    EXPECT_EQ(query_count(pool, "SELECT link_count FROM documents WHERE id = 'doc-2'"), 1);
}

TEST_F(DocumentsDatabaseTest, TriggersChangedByHandAreRebuiltAtTheNextStart) {
    run_sql(pool(), "DROP TRIGGER document_text_ai");
    // The replacement keeps the trigger's name but does nothing, so only a comparison of the SQL
    // text can tell that it is wrong.
    run_sql(pool(),
            "CREATE TRIGGER document_text_ai AFTER INSERT ON document_text BEGIN "
            "SELECT 1; END");
    state_.reset();
    auto reopened = init_documents_db(folder_.path());
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto& pool = *(*reopened)->pool;

    insert_document(pool, {.id = "doc-1"});
    insert_text(pool, "doc-1", "Freight charges");
    // With the do-nothing trigger still there the text would be stored but never indexed, and this
    // search would come back empty.
    EXPECT_EQ(fts_matches(pool, "freight"), std::vector<std::string>{"doc-1"});
}

TEST_F(DocumentsDatabaseTest, DeletingADocumentCascadesOrClearsItsReferences) {
    insert_document(pool(), {.id = "doc-1"});
    insert_text(pool(), "doc-1", "text");
    run_sql(pool(),
            "INSERT INTO document_extractions (document_id, fields_json) VALUES "
            "('doc-1', '{}')");
    insert_link(pool(), "link-1", "doc-1", "Acme Ltd", "voucher", "42");
    // No columns are named, so the values follow the table's own order and number. A column added
    // to document_statements makes this insert fail.
    run_sql(pool(), "INSERT INTO document_statements VALUES ('doc-1', '/s.csv', '{}', 'now')");
    run_sql(pool(),
            "INSERT INTO email_intake_items (item_id, org_id, document_id, filename, "
            "received_at, imported_at) VALUES ('item-1', 'org', 'doc-1', 'a.pdf', 'r', 'i')");
    run_sql(pool(),
            "INSERT INTO tasks (id, type, status, title, document_id, created_at, "
            "updated_at) VALUES ('task-1', 'review', 'open', 'Review', 'doc-1', 'c', 'u')");

    // One delete drives the checks below. They depend on foreign keys being switched on, which
    // SQLite does for each connection and not for the file.
    run_sql(pool(), "DELETE FROM documents WHERE id = 'doc-1'");

    // These tables hold data that has no meaning without the document, so their rows disappear
    // with it.
    for (const auto* table :
         {"document_text", "document_extractions", "document_links", "document_statements"}) {
        EXPECT_EQ(query_count(pool(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Intake items and tasks are records of their own: the row survives and only its reference
    // becomes NULL.
    EXPECT_EQ(query_count(pool(),
                          "SELECT COUNT(*) FROM email_intake_items WHERE document_id IS "
                          "NULL"),
              1);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM tasks WHERE document_id IS NULL"), 1);
}

TEST_F(DocumentsDatabaseTest, DeletingATaskDeletesItsEventsAndThread) {
    run_sql(pool(),
            "INSERT INTO tasks (id, type, status, title, created_at, updated_at) VALUES "
            "('task-1', 'review', 'open', 'Review', 'c', 'u')");
    // Both the event and the thread row name task-1, so the task must be inserted first or the
    // foreign keys would refuse them.
    run_sql(pool(),
            "INSERT INTO task_events VALUES ('event-1', 'task-1', 'at', 'created', "
            "'system', 'Created', NULL)");
    run_sql(pool(), "INSERT INTO task_threads VALUES ('task-1', '[]', 'u')");
    run_sql(pool(), "DELETE FROM tasks WHERE id = 'task-1'");
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM task_events"), 0);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM task_threads"), 0);
}

TEST_F(DocumentsDatabaseTest, UniqueIndexesRefuseDuplicatesWhereTheyShould) {
    struct Case {
        const char* name;
        const char* sql;
        bool accepted;
    };
    // The cases run in order on one database, and each depends on the rows before it. Task t2 is
    // refused although neither it nor t1 names a company, so a missing company counts as equal
    // here. Tasks t4 and t5 have no key and do not clash. For documents the hash may repeat across
    // companies, but not within one.
    const Case cases[] = {
        {"first task with key",
         "INSERT INTO tasks (id, type, status, title, dedupe_key, "
         "created_at, updated_at) VALUES ('t1', 'x', 'open', 'T', 'k', 'c', 'u')",
         true},
        {"same key same company",
         "INSERT INTO tasks (id, type, status, title, dedupe_key, "
         "created_at, updated_at) VALUES ('t2', 'x', 'open', 'T', 'k', 'c', 'u')",
         false},
        {"same key other company",
         "INSERT INTO tasks (id, company, type, status, title, "
         "dedupe_key, created_at, updated_at) VALUES ('t3', 'B', 'x', 'open', 'T', 'k', 'c', 'u')",
         true},
        {"no key",
         "INSERT INTO tasks (id, type, status, title, created_at, updated_at) VALUES "
         "('t4', 'x', 'open', 'T', 'c', 'u')",
         true},
        {"no key again",
         "INSERT INTO tasks (id, type, status, title, created_at, updated_at) "
         "VALUES ('t5', 'x', 'open', 'T', 'c', 'u')",
         true},
        {"content in company A",
         "INSERT INTO documents (id, company, sha256, filename, "
         "media_type, byte_size, status, source, created_at, updated_at) VALUES ('d1', 'A', "
         "'h', 'f', 'm', 1, 'ready', 's', 'c', 'u')",
         true},
        {"same content in company B",
         "INSERT INTO documents (id, company, sha256, filename, "
         "media_type, byte_size, status, source, created_at, updated_at) VALUES ('d2', 'B', "
         "'h', 'f', 'm', 1, 'ready', 's', 'c', 'u')",
         true},
        {"same content in company A again",
         "INSERT INTO documents (id, company, sha256, "
         "filename, media_type, byte_size, status, source, created_at, updated_at) VALUES "
         "('d3', 'A', 'h', 'f', 'm', 1, 'ready', 's', 'c', 'u')",
         false},
    };
    for (const auto& c : cases) {
        // Borrowed anew for each case and given back at the end of the pass, so the loop does not
        // use up the pool.
        auto connection = pool().acquire();
        ASSERT_TRUE(connection.has_value());
        EXPECT_EQ((*connection)->execute(c.sql).has_value(), c.accepted) << c.name;
    }
}

TEST_F(DocumentsDatabaseTest, ARefusedSchemaStatementStopsTheRestWithMigrateFailed) {
    // The fixture's database is not needed; this test prepares a folder of its own.
    state_.reset();
    // A fresh database whose document_links is a view: CREATE TABLE IF NOT EXISTS passes
    // it by, and the index on it is refused.
    zorvane::testing::TempFolder other;
    // SQLite creates a missing database file but not its folder, and here the file is written
    // before init_documents_db could make one.
    std::filesystem::create_directories(other / "documents");
    {
        // The inner block closes this connection before the folder is opened the regular way.
        auto connection = Connection::open(other / "documents" / "documents.db", {});
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(
            (*connection)->execute("CREATE VIEW document_links AS SELECT 1 AS id").has_value());
    }
    auto opened = init_documents_db(other.path());
    ASSERT_FALSE(opened.has_value());
    // The text after the colon is SQLite's own message, passed on unchanged behind a fixed prefix.
    EXPECT_EQ(opened.error(), "migrate failed: views may not be indexed");

    // Opened directly, because init_documents_db would try the schema again and fail at the same
    // statement.
    auto connection = Connection::open(other / "documents" / "documents.db", {});
    ASSERT_TRUE(connection.has_value());
    auto statement =
        (*connection)
            ->prepare(
                "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = "
                "'table' ORDER BY name)");
    // An aggregate without GROUP BY gives one row in any case, so the step must yield true. The
    // view is missing from the list because only the type 'table' is asked for.
    ASSERT_TRUE(statement->step().value());
    // Statements before the refused one stay; none after it ran.
    EXPECT_EQ(statement->row().first_text().value(),
              "document_extractions,document_text,documents");
}

// init_documents_db's error text in a process that cannot write to the data folder.
std::string init_error_without_write_access(const std::filesystem::path& data_folder) {
    // Permission bits do not hold back root, so the opening runs in a child process without
    // privileges. Only text comes back from it, which is why success is turned into the word
    // "opened".
    return zorvane::testing::text_from_unprivileged_child([&data_folder] {
        const auto opened = init_documents_db(data_folder);
        return opened ? std::string("opened") : opened.error();
    });
}

TEST(DocumentsDatabaseOpening, AReadOnlyDataFolderFailsWithAClearMessage) {
    zorvane::testing::TempFolder fresh;
    ::chmod(fresh.path().c_str(), 0555);
    const auto fresh_error = init_error_without_write_access(fresh.path());
    // The data folder can be read but not written, so the first step that fails is making
    // "documents" inside it. The message names that path and the system's error number.
    EXPECT_EQ(fresh_error, "Cannot create folder " + (fresh / "documents").string() +
                               ": Permission denied (os error 13)");

    // A data folder that already holds the database, all of it read-only.
    zorvane::testing::TempFolder existing;
    // The returned state is a temporary that is gone at the end of this statement, so the database
    // is closed again before its permissions change.
    ASSERT_TRUE(init_documents_db(existing.path()).has_value());
    // The iterator does not visit the top folder itself, hence the separate chmod after the loop.
    // Folders keep their execute bit, without which nothing inside them could be reached.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(existing.path())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    }
    ::chmod(existing.path().c_str(), 0555);
    const auto existing_error = init_error_without_write_access(existing.path());
    // The folders exist this time, so the failure moves on to the database file. Only the start of
    // the message is fixed, up to the path.
    EXPECT_TRUE(existing_error.starts_with("cannot open " +
                                           (existing / "documents" / "documents.db").string()))
        << existing_error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(existing.path())) {
        ::chmod(entry.path().c_str(), 0755);
    }
}

TEST(DocumentsDatabaseOpening, TheSixthBorrowerWaitsThenTimesOut) {
    zorvane::testing::TempFolder folder;
    PoolOptions options;
    // Shortens the wait so that the test ends quickly; the pool's other options keep their
    // defaults.
    options.acquire_timeout = std::chrono::milliseconds(150);
    auto opened = init_documents_db(folder.path(), options);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto& pool = *(*opened)->pool;

    // Holding the connections here keeps them lent out. The vector is declared after the pool's
    // owner, so it is destroyed first and they are returned while the pool still exists.
    std::vector<PooledConnection> borrowed;
    for (int index = 0; index < 5; ++index) {
        auto connection = pool.acquire();
        ASSERT_TRUE(connection.has_value()) << connection.error().message;
        borrowed.push_back(std::move(*connection));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto sixth = pool.acquire();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(sixth.has_value());
    EXPECT_EQ(sixth.error().kind, DbErrorKind::PoolTimeout);
    // There is only a lower bound, since a busy machine may wake the waiter late. The steady clock
    // keeps changes of the system time out of the measurement.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    // The refused request must not have opened a connection beyond the five.
    EXPECT_EQ(pool.open_connections(), 5u);
}

TEST(NowUtcIso, WritesWholeSecondsInUtcAndNeverBefore1970) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    using std::chrono::sys_days;
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::system_clock::time_point when;
        const char* expected;
    };
    // Parts of a second are cut off, not rounded: 23:59:59.999 on the leap day stays on that day.
    // One millisecond before 1970 would otherwise fall into 1969; like the date in July 1969, it
    // is raised to the first second of 1970.
    const Case cases[] = {
        {std::chrono::system_clock::time_point(milliseconds(999)), "1970-01-01T00:00:00Z"},
        {sys_days(std::chrono::year(1969) / 7 / 20) + 20h, "1970-01-01T00:00:00Z"},
        {std::chrono::system_clock::time_point(milliseconds(-1)), "1970-01-01T00:00:00Z"},
        {sys_days(std::chrono::year(2024) / 2 / 29) + 23h + 59min + 59s + 999ms,
         "2024-02-29T23:59:59Z"},
        {sys_days(std::chrono::year(2024) / 3 / 5) + 7h + 8min + 9s, "2024-03-05T07:08:09Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_iso(c.when), c.expected);
    }
    // The current time cannot be compared with a fixed text, so only its length is: 10 for the
    // date, 8 for the time, plus "T" and "Z" make 20.
    EXPECT_EQ(now_utc_iso().size(), 20u);
}

}  // namespace
}  // namespace zorvane::documents
