// Running several statements as one write: one connection held from BEGIN IMMEDIATE to
// COMMIT, so other writers wait at the start (within the busy time-out) instead of
// refusing a write half way, and every failure leaves nothing of the work behind.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"

namespace zorvane::documents {

// Runs `work` (Connection& -> std::expected<T, DbError>) in a write transaction and commits
// when it succeeds. A failure of the borrow, the begin, the work or the commit is answered
// as it is, and the transaction is rolled back (a refused COMMIT, which SQLite leaves
// open, included); the pool rolls back once more before lending the connection again.
template <typename Work>
[[nodiscard]] auto in_write_transaction(ConnectionPool& pool, Work&& work)
    -> std::invoke_result_t<Work, Connection&> {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto transaction = Transaction::begin(**connection, TransactionMode::Immediate);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    auto result = std::forward<Work>(work)(**connection);
    if (!result) {
        return result;
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return result;
}

}  // namespace zorvane::documents
