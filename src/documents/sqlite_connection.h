// Our thin layer over SQLite: one connection, its prepared statements, the rows they
// return and transactions. Every value reaches SQL through a bound parameter; statement
// texts are constants of the calling code.
//
// Threading: a Connection and everything made from it belong to one thread at a time
// (the connection pool hands a connection to one borrower). Connections are opened in
// SQLite's multi-thread mode, so two threads must never use one connection at once.
// A Statement or Row must not outlive the Connection it came from.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "src/documents/db_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zorvane::documents {

class Connection;

// A parameter value: NULL, a 64-bit integer, a double or a text (copied when bound).
using BindValue = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

class Statement;

// The names of a statement's result columns, read once per run of the statement so that
// rows look their columns up without asking SQLite for every name of every row. Lookups
// start after the column found last: readers mostly read columns in order.
class ColumnNames {
  public:
    void load(sqlite3_stmt* statement);
    [[nodiscard]] bool loaded() const { return loaded_; }
    void forget() { loaded_ = false; }
    // The position of the column named `column`, or -1.
    [[nodiscard]] int find(std::string_view column) const;

  private:
    std::vector<std::string> names_;
    std::vector<bool> shadowed_;  // a later column with the name of an earlier one
    mutable std::size_t next_ = 0;
    bool loaded_ = false;
};

// The current row of a statement that has just stepped onto a row. Columns are found by
// the name the statement gives them; a typed read fails when the column is missing or
// holds a value of another storage class (an INTEGER where a TEXT is wanted).
class Row {
  public:
    [[nodiscard]] std::expected<std::string, DbError> text(std::string_view column) const;
    [[nodiscard]] std::expected<std::optional<std::string>, DbError> optional_text(
        std::string_view column) const;
    [[nodiscard]] std::expected<std::int64_t, DbError> integer(std::string_view column) const;
    [[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> optional_integer(
        std::string_view column) const;
    // REAL, or an INTEGER taken as a double.
    [[nodiscard]] std::expected<std::optional<double>, DbError> optional_real(
        std::string_view column) const;

    // The first column, for statements that select one value (COUNT(*), a single id).
    [[nodiscard]] std::expected<std::int64_t, DbError> first_integer() const;
    [[nodiscard]] std::expected<std::string, DbError> first_text() const;

    // By position (0 is the first column), for readers that select their columns in a known
    // order. A text is a view of the statement's own copy, valid until the next step; NULL
    // reads as none when `null_allowed`, and fails otherwise.
    [[nodiscard]] std::expected<std::optional<std::string_view>, DbError> text_view_at(
        int index, bool null_allowed) const;
    [[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> integer_at(
        int index, bool null_allowed) const;

  private:
    friend class Statement;
    Row(sqlite3_stmt* statement, const ColumnNames* names) : statement_(statement), names_(names) {}
    [[nodiscard]] std::expected<int, DbError> column_index(std::string_view column) const;
    [[nodiscard]] std::expected<std::optional<std::string>, DbError> text_at(
        int index, std::string_view column, bool null_allowed) const;
    [[nodiscard]] std::expected<std::optional<std::int64_t>, DbError> integer_at(
        int index, std::string_view column, bool null_allowed) const;

    sqlite3_stmt* statement_;
    const ColumnNames* names_;
};

// A prepared statement. Statements made by Connection::prepare are kept by the
// connection for reuse: when this object goes away the statement is reset, its bindings
// cleared, and it waits for the next prepare of the same text.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds one parameter; indexes start at 1. A statement may be bound and run again
    // any number of times; bindings stay until replaced.
    [[nodiscard]] std::expected<void, DbError> bind(int index, BindValue value);
    // Binds the values to parameters 1, 2, ... in order.
    [[nodiscard]] std::expected<void, DbError> bind_all(std::initializer_list<BindValue> values);

    // Moves to the next row: true when a row is ready (read it with row()), false when
    // the statement has finished.
    [[nodiscard]] std::expected<bool, DbError> step();
    // The current row; valid until the next step.
    [[nodiscard]] Row row() const;
    // Steps until the statement finishes, ignoring any rows.
    [[nodiscard]] std::expected<void, DbError> run();

  private:
    friend class Connection;
    Statement(Connection* owner, sqlite3_stmt* statement, std::string text)
        : owner_(owner), statement_(statement), text_(std::move(text)) {}

    Connection* owner_;
    sqlite3_stmt* statement_;
    std::string text_;
    // Filled at the first row of a run: a statement may be prepared again by SQLite
    // between runs (after a schema change) and answer other columns.
    mutable ColumnNames column_names_;
};

// How a connection is opened and set up.
struct ConnectionOptions {
    bool create_if_missing = true;
    bool write_ahead_log = true;
    bool foreign_keys = true;
    // How long a statement waits on a lock held by another connection before failing.
    std::chrono::milliseconds busy_timeout{5000};
    // How much of the file reads may map into memory instead of copying page by page
    // (0: none). Mapped pages are shared with the system's file cache, so a large value
    // costs address space, not memory.
    std::int64_t mmap_size = 0;
    // Whether the document search's SQL functions are registered (see search_functions.h).
    bool search_functions = false;
};

// One open database connection with its cache of prepared statements. Closing happens
// in the destructor, after every cached statement is finalized.
class Connection {
  public:
    [[nodiscard]] static std::expected<std::unique_ptr<Connection>, DbError> open(
        const std::filesystem::path& path, const ConnectionOptions& options);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Prepares exactly one statement (a text holding a second statement is refused), or
    // takes the idle prepared copy of the same text from the cache.
    [[nodiscard]] std::expected<Statement, DbError> prepare(std::string_view sql);
    // Prepares and runs one statement without parameters, ignoring its rows.
    [[nodiscard]] std::expected<void, DbError> execute(std::string_view sql);

    // Whether a transaction is open on this connection.
    [[nodiscard]] bool in_transaction() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    [[nodiscard]] std::int64_t changes() const;

  private:
    struct Key {};

  public:
    // Only open() makes connections.
    Connection(Key, sqlite3* handle) : handle_(handle) {}

  private:
    friend class Statement;
    friend class Row;
    [[nodiscard]] DbError error(DbErrorKind kind) const;
    void keep_for_reuse(std::string text, sqlite3_stmt* statement);

    sqlite3* handle_;
    std::unordered_map<std::string, sqlite3_stmt*> idle_statements_;
};

enum class TransactionMode { Deferred, Immediate };

// An open transaction; rolled back when it goes away without commit().
class Transaction {
  public:
    [[nodiscard]] static std::expected<Transaction, DbError> begin(
        Connection& connection, TransactionMode mode = TransactionMode::Deferred);
    Transaction(Transaction&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    [[nodiscard]] std::expected<void, DbError> commit();

  private:
    explicit Transaction(Connection* connection) : connection_(connection) {}
    Connection* connection_;
};

}  // namespace zorvane::documents
