// Running one statement and reading its rows, on a connection the caller holds or on one
// borrowed from the pool for the statement's duration. Every value is a bound parameter;
// failures carry the database's message unchanged. The stores of the documents database
// (documents, tasks, rules, audit overrides, the request log) all read and write through
// these. Safe from any thread as far as the connection rules allow (a held connection
// belongs to one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"

namespace zorvane::documents {

inline constexpr std::size_t all_rows = std::numeric_limits<std::size_t>::max();

using Parameters = std::vector<BindValue>;

// The value type a row reader (a Row to std::expected<T, DbError>) produces.
template <typename Read>
using RowValue = typename std::invoke_result_t<Read, const Row&>::value_type;

// Runs `sql` with `parameters` bound in order and calls `visit` (a Row to
// std::expected<void, DbError>) with at most `max_rows` of its rows, stopping at the first
// failure. Nothing of a row outlives its visit, so a long listing can be written out row
// by row without holding every row at once.
template <typename Visit>
[[nodiscard]] std::expected<void, DbError> for_each_row(Connection& connection,
                                                        std::string_view sql,
                                                        const Parameters& parameters, Visit&& visit,
                                                        std::size_t max_rows = all_rows) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    int index = 1;
    for (const auto& parameter : parameters) {
        if (auto bound = statement->bind(index++, parameter); !bound) {
            return std::unexpected(std::move(bound.error()));
        }
    }
    for (std::size_t count = 0; count < max_rows; ++count) {
        const auto stepped = statement->step();
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        if (!*stepped) {
            break;
        }
        if (auto visited = visit(statement->row()); !visited) {
            return std::unexpected(std::move(visited.error()));
        }
    }
    return {};
}

template <typename Visit>
[[nodiscard]] std::expected<void, DbError> for_each_row(ConnectionPool& pool, std::string_view sql,
                                                        const Parameters& parameters, Visit&& visit,
                                                        std::size_t max_rows = all_rows) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    return for_each_row(**connection, sql, parameters, std::forward<Visit>(visit), max_rows);
}

// Runs `sql` with `parameters` bound in order and turns at most `max_rows` of its rows
// into values with `read`.
template <typename Source, typename Read, typename T = RowValue<Read>>
[[nodiscard]] std::expected<std::vector<T>, DbError> read_rows(Source& source, std::string_view sql,
                                                               const Parameters& parameters,
                                                               Read read,
                                                               std::size_t max_rows = all_rows) {
    std::vector<T> values;
    auto visited = for_each_row(
        source, sql, parameters,
        [&](const Row& row) -> std::expected<void, DbError> {
            auto value = read(row);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            values.push_back(std::move(*value));
            return {};
        },
        max_rows);
    if (!visited) {
        return std::unexpected(std::move(visited.error()));
    }
    return values;
}

// The first row's value, or none when the statement answers no row.
template <typename Source, typename Read>
[[nodiscard]] auto read_first_row(Source& source, std::string_view sql,
                                  const Parameters& parameters, Read read)
    -> std::expected<std::optional<RowValue<Read>>, DbError> {
    auto values = read_rows(source, sql, parameters, std::move(read), 1);
    if (!values) {
        return std::unexpected(std::move(values.error()));
    }
    if (values->empty()) {
        return std::nullopt;
    }
    return std::move(values->front());
}

// Runs a statement that answers no rows (INSERT, UPDATE, DELETE); answers the number of
// rows it changed.
[[nodiscard]] std::expected<std::int64_t, DbError> run_statement(Connection& connection,
                                                                 std::string_view sql,
                                                                 const Parameters& parameters);
[[nodiscard]] std::expected<std::int64_t, DbError> run_statement(ConnectionPool& pool,
                                                                 std::string_view sql,
                                                                 const Parameters& parameters);

// The integer in the first column of the first row (COUNT(*)); 0 when there is no row.
[[nodiscard]] std::expected<std::int64_t, DbError> count(ConnectionPool& pool, std::string_view sql,
                                                         const Parameters& parameters);
[[nodiscard]] std::expected<std::int64_t, DbError> count(Connection& connection,
                                                         std::string_view sql,
                                                         const Parameters& parameters);

// NULL for none, the text otherwise (the text must outlive the binding).
[[nodiscard]] inline BindValue bind_optional_text(const std::optional<std::string>& value) {
    if (value) {
        return std::string_view(*value);
    }
    return nullptr;
}

}  // namespace zorvane::documents
