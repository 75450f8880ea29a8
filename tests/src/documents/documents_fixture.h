// A documents database in a temporary data folder, and small writers of the rows the
// tests need. The writers use plain SQL because the Parts that write these rows (intake,
// processing, statements) are not what is under test here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "src/documents/documents_db.h"
#include "src/documents/sqlite_connection.h"
#include "tests/support/temp_folder.h"

namespace zorvane::documents::testing {

struct DocumentRow {
    std::string id;
    std::string company = "Acme Ltd";
    std::string sha256 = std::string(64, 'a');
    std::string filename = "bill.pdf";
    std::string status = "ready";
    std::optional<std::string> doc_type{};
    std::string created_at = "2024-03-05T07:08:09Z";
    std::int64_t byte_size = 1234;
    std::optional<std::int64_t> page_count{};
};

// Runs one statement with text and NULL parameters; fails the test when it fails.
inline void run_sql(ConnectionPool& pool, std::string_view sql,
                    std::initializer_list<BindValue> values = {}) {
    auto connection = pool.acquire();
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    auto statement = (*connection)->prepare(sql);
    ASSERT_TRUE(statement.has_value()) << statement.error().message;
    auto bound = statement->bind_all(values);
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    auto ran = statement->run();
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// The first row of a query; fails the test when there is none.
template <typename Read>
auto query_first(ConnectionPool& pool, std::string_view sql,
                 std::initializer_list<BindValue> values, Read read) {
    auto connection = pool.acquire();
    EXPECT_TRUE(connection.has_value());
    auto statement = (*connection)->prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error().message;
    EXPECT_TRUE(statement->bind_all(values).has_value());
    const auto stepped = statement->step();
    EXPECT_TRUE(stepped.has_value() && *stepped) << sql;
    return read(statement->row());
}

// The first column of the first row, as text or as an integer.
inline std::string query_text(ConnectionPool& pool, std::string_view sql,
                              std::initializer_list<BindValue> values = {}) {
    return query_first(pool, sql, values,
                       [](const Row& row) { return row.first_text().value_or(""); });
}

inline std::int64_t query_count(ConnectionPool& pool, std::string_view sql,
                                std::initializer_list<BindValue> values = {}) {
    return query_first(pool, sql, values,
                       [](const Row& row) { return row.first_integer().value_or(-1); });
}

inline void insert_document(ConnectionPool& pool, const DocumentRow& row) {
    const auto optional_text = [](const std::optional<std::string>& value) -> BindValue {
        if (value) {
            return std::string_view(*value);
        }
        return nullptr;
    };
    const BindValue page_count = row.page_count ? BindValue(*row.page_count) : BindValue(nullptr);
    run_sql(pool,
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, "
            "page_count, doc_type, status, source, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, 'application/pdf', ?, ?, ?, ?, 'upload', ?, ?)",
            {row.id, row.company, row.sha256, row.filename, row.byte_size, page_count,
             optional_text(row.doc_type), row.status, row.created_at, row.created_at});
}

inline void insert_link(ConnectionPool& pool, std::string_view id, std::string_view document_id,
                        std::string_view company, std::string_view target_type,
                        std::string_view target_id, BindValue target_label = nullptr) {
    run_sql(pool,
            "INSERT INTO document_links (id, document_id, company, target_type, target_id, "
            "target_label, link_method, confidence, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, 'manual', 0.5, '2024-03-05T07:08:09Z')",
            {id, document_id, company, target_type, target_id, target_label});
}

inline void insert_text(ConnectionPool& pool, std::string_view document_id,
                        std::string_view content) {
    run_sql(pool,
            "INSERT INTO document_text (document_id, content, method) VALUES (?, ?, 'layout')",
            {document_id, content});
}

// A fresh data folder with the database opened in it.
class DocumentsDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = init_documents_db(folder_.path());
        ASSERT_TRUE(opened.has_value()) << opened.error();
        state_ = std::move(*opened);
    }

    [[nodiscard]] ConnectionPool& pool() { return *state_->pool; }

    zorvane::testing::TempFolder folder_;
    std::unique_ptr<DocumentsState> state_;
};

}  // namespace zorvane::documents::testing
