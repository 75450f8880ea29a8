/*
 * Builds the plain statement helpers on the row templates of the header. run_statement steps a
 * statement to its end and then asks the connection how many rows changed, while count reads one
 * integer from the first row. The pool forms borrow a connection for one call, and errors pass
 * through unchanged.
 */
#include "src/documents/pool_statements.h"

namespace zorvane::documents {

std::expected<std::int64_t, DbError> run_statement(Connection& connection, std::string_view sql,
                                                   const Parameters& parameters) {
    // Stepping is what executes the statement; the reader's 0 is only a placeholder for rows
    // nobody needs.
    auto ran = read_rows(connection, sql, parameters,
                         [](const Row&) -> std::expected<int, DbError> { return 0; });
    if (!ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return connection.changes();
}

std::expected<std::int64_t, DbError> run_statement(ConnectionPool& pool, std::string_view sql,
                                                   const Parameters& parameters) {
    // The loan lasts until return, so the change count is read from the same connection that ran
    // the statement.
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    return run_statement(**connection, sql, parameters);
}

namespace {

template <typename Source>
std::expected<std::int64_t, DbError> count_in(Source& source, std::string_view sql,
                                              const Parameters& parameters) {
    auto counted =
        read_first_row(source, sql, parameters, [](const Row& row) { return row.first_integer(); });
    if (!counted) {
        return std::unexpected(std::move(counted.error()));
    }
    return counted->value_or(0);
}

}  // namespace

std::expected<std::int64_t, DbError> count(ConnectionPool& pool, std::string_view sql,
                                           const Parameters& parameters) {
    return count_in(pool, sql, parameters);
}

std::expected<std::int64_t, DbError> count(Connection& connection, std::string_view sql,
                                           const Parameters& parameters) {
    return count_in(connection, sql, parameters);
}

}  // namespace zorvane::documents
