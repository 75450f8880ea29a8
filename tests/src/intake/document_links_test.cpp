// Link batches against a real documents database: verdicts, all-or-nothing on failures
// (a trigger standing in for a refused insert, a deferred constraint for a refused
// COMMIT), and a batch meeting another writer.
#include "src/intake/document_links.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/documents/documents_db.h"
#include "src/documents/pool_statements.h"
#include "tests/src/documents/documents_fixture.h"

namespace zorvane::intake {
namespace {

using documents::testing::insert_document;
using documents::testing::insert_link;
using documents::testing::query_count;
using documents::testing::query_text;
using documents::testing::run_sql;

class LinkBatchTest : public documents::testing::DocumentsDatabaseTest {
  protected:
    void SetUp() override {
        DocumentsDatabaseTest::SetUp();
        insert_document(pool(), {.id = "doc-a", .company = "ACME", .sha256 = std::string(64, 'a')});
        insert_document(pool(), {.id = "doc-b", .company = "Other", .sha256 = std::string(64, 'b')});
    }

    // A second pool on the same file with one connection, so the connection a batch gives
    // back is the one the test borrows next.
    std::shared_ptr<documents::ConnectionPool> single_connection_pool(
        std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(5000)) {
        auto opened = documents::ConnectionPool::open(
            documents::documents_db_path(folder_.path()),
            documents::ConnectionOptions{.busy_timeout = busy_timeout},
            documents::PoolOptions{.max_connections = 1});
        EXPECT_TRUE(opened.has_value());
        return *opened;
    }

    std::int64_t links() { return query_count(pool(), "SELECT COUNT(*) FROM document_links"); }

    static DocumentLinkInput input(std::string document_id, std::string target_id,
                                   std::string target_type = "voucher") {
        return {std::move(document_id), std::move(target_type), std::move(target_id),
                std::nullopt, "auto", std::nullopt};
    }
};

TEST_F(LinkBatchTest, EveryInputGetsItsVerdictInItsPlace) {
    insert_link(pool(), "old", "doc-a", "ACME", "voucher", "v-old", "Old label");
    auto spaced = input(" doc-a\t", " v2 ", " voucher ");
    spaced.link_method = " \u3000";
    spaced.target_label = " S-2 ";
    auto relabelled = input("doc-a", "v-old");
    relabelled.target_label = "New label";
    relabelled.confidence = 0.1;

    const std::vector<DocumentLinkInput> inputs{
        input("doc-a", "v1"),     input("", "v1"),     input("doc-a", "v1", " "),
        input("doc-x", "v1"),     spaced,              input("doc-a", "v1"),
        relabelled,               input("doc-b", "v1"), input("doc-a ", "  "),
    };
    const auto results = link_documents_batch(pool(), inputs);
    ASSERT_TRUE(results.has_value()) << results.error();
    const std::vector<LinkBatchResult> expected{
        {"doc-a", "v1", true, "linked"},
        {"", "v1", false, "documentId, targetType and targetId are required"},
        {"doc-a", "v1", false, "documentId, targetType and targetId are required"},
        {"doc-x", "v1", false, "Document not found"},
        {"doc-a", "v2", true, "linked"},
        {"doc-a", "v1", true, "already linked"},
        {"doc-a", "v-old", true, "already linked"},
        {"doc-b", "v1", true, "linked"},
        {"doc-a", "", false, "documentId, targetType and targetId are required"},
    };
    EXPECT_EQ(*results, expected);

    EXPECT_EQ(links(), 4);
    // The spaced input is stored under its trimmed names, its label as given and a blank
    // method as "manual"; the link takes its document's company.
    EXPECT_EQ(query_text(pool(),
                         "SELECT company || '|' || target_type || '|' || target_label || '|' || "
                         "link_method || '|' || (confidence IS NULL) FROM document_links "
                         "WHERE document_id = 'doc-a' AND target_id = 'v2'"),
              "ACME|voucher| S-2 |manual|1");
    EXPECT_EQ(query_text(pool(), "SELECT company FROM document_links WHERE document_id = 'doc-b'"),
              "Other");
    // A link named again keeps what it had.
    EXPECT_EQ(query_text(pool(),
                         "SELECT id || '|' || target_label || '|' || link_method || '|' || "
                         "confidence FROM document_links WHERE target_id = 'v-old'"),
              "old|Old label|manual|0.5");
}

TEST_F(LinkBatchTest, AnEmptyBatchAnswersNothing) {
    const auto results = link_documents_batch(pool(), {});
    ASSERT_TRUE(results.has_value()) << results.error();
    EXPECT_TRUE(results->empty());
}

// A refused insert fails the whole batch with the refusal's text, whether SQLite keeps
// the transaction open (ABORT) or has already rolled it back by itself (ROLLBACK), and
// the connection goes back to the pool outside any transaction.
TEST_F(LinkBatchTest, ARefusedInsertRollsTheWholeBatchBack) {
    for (const std::string action : {"ABORT", "ROLLBACK", "FAIL"}) {
        SCOPED_TRACE(action);
        run_sql(pool(), "DROP TRIGGER IF EXISTS refuse_v2");
        run_sql(pool(), "CREATE TRIGGER refuse_v2 BEFORE INSERT ON document_links "
                        "WHEN NEW.target_id = 'v2' BEGIN SELECT RAISE(" +
                            action + ", 'v2 may not be linked'); END");
        const auto single = single_connection_pool();
        const auto results = link_documents_batch(
            *single, {input("doc-a", "v1"), input("doc-b", "v1"), input("doc-a", "v2"),
                      input("doc-a", "v3")});
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error(), "v2 may not be linked");
        EXPECT_EQ(links(), 0);

        auto connection = single->acquire();
        ASSERT_TRUE(connection.has_value());
        EXPECT_FALSE((*connection)->in_transaction());
    }
}

// A deferred constraint that a link breaks makes COMMIT itself fail; SQLite then leaves
// the transaction open, and the batch must still leave nothing behind.
TEST_F(LinkBatchTest, ARefusedCommitLeavesNoLinkAndNoOpenTransaction) {
    run_sql(pool(), "CREATE TABLE link_audit (document_id TEXT REFERENCES documents(id) "
                    "DEFERRABLE INITIALLY DEFERRED)");
    run_sql(pool(), "CREATE TRIGGER audit_v2 AFTER INSERT ON document_links "
                    "WHEN NEW.target_id = 'v2' BEGIN "
                    "INSERT INTO link_audit VALUES ('no such document'); END");
    const auto single = single_connection_pool();
    const auto results =
        link_documents_batch(*single, {input("doc-a", "v1"), input("doc-a", "v2")});
    ASSERT_FALSE(results.has_value());
    EXPECT_EQ(results.error(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(links(), 0);
    EXPECT_EQ(query_count(pool(), "SELECT COUNT(*) FROM link_audit"), 0);

    {
        auto connection = single->acquire();
        ASSERT_TRUE(connection.has_value());
        EXPECT_FALSE((*connection)->in_transaction());
    }
    // The same connection links again once the cause is gone.
    run_sql(pool(), "DROP TRIGGER audit_v2");
    const auto again = link_documents_batch(*single, {input("doc-a", "v1")});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(links(), 1);
}

// Another connection holding the write lock: the batch waits at its start and completes
// once the lock is released, or fails whole when the wait runs out.
TEST_F(LinkBatchTest, ABatchWaitsForAnotherWriterThenCompletesOrFailsWhole) {
    {
        const auto impatient = single_connection_pool(std::chrono::milliseconds(100));
        auto holder = pool().acquire();
        ASSERT_TRUE(holder.has_value());
        auto held = documents::Transaction::begin(**holder, documents::TransactionMode::Immediate);
        ASSERT_TRUE(held.has_value());
        const auto results = link_documents_batch(*impatient, {input("doc-a", "v1")});
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error(), "database is locked");
    }
    EXPECT_EQ(links(), 0);

    const auto single = single_connection_pool();
    auto holder = pool().acquire();
    ASSERT_TRUE(holder.has_value());
    auto held = documents::Transaction::begin(**holder, documents::TransactionMode::Immediate);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(documents::run_statement(**holder, "UPDATE documents SET error = 'x'", {}).has_value());
    auto batch = std::async(std::launch::async, [&] {
        return link_documents_batch(*single, {input("doc-a", "v1"), input("doc-b", "v1")});
    });
    EXPECT_EQ(batch.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(held->commit().has_value());
    const auto results = batch.get();
    ASSERT_TRUE(results.has_value()) << results.error();
    EXPECT_EQ(results->size(), 2U);
    EXPECT_EQ(links(), 2);
}

}  // namespace
}  // namespace zorvane::intake
