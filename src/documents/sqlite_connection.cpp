/*
 * Opens and sets up SQLite connections, runs statements on them, reads typed values from their
 * rows and brackets work in transactions. A statement text goes through Connection::prepare, which
 * hands out a Statement from the idle cache or a newly compiled one; the caller binds, steps and
 * reads through Row, and the Statement's destructor gives the compiled statement back. Column
 * names are loaded at the first row() of a run, shared by the rows of that run, and forgotten when
 * the statement finishes, fails or is started over. Failures travel as DbError values, and their
 * text comes from the connection's last error, so it is taken before further calls on the same
 * handle. Transaction uses the same execute path and rolls back in its destructor when no commit
 * succeeded.
 */
#include "src/documents/sqlite_connection.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <sqlite3.h>

#include "src/documents/search_functions.h"
#include "src/platform/sqlite_disk.h"

namespace zorvane::documents {
namespace {

// Idle statements kept per connection. The program's statement texts are few; the cap
// only guards against a caller that builds many distinct texts.
constexpr std::size_t max_cached_statements = 64;

// Used for the wording of decode errors. SQLITE_NULL has no case of its own and falls to the
// default.
std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// For a NULL in a column "title" read as text, the message is: column "title" holds NULL, expected
// TEXT.
DbError decode_error(std::string_view column, int found, std::string_view wanted) {
    return DbError{DbErrorKind::Decode, fmt::format("column \"{}\" holds {}, expected {}", column,
                                                    storage_class_name(found), wanted)};
}

// The text of a column already known to hold TEXT; valid until the statement steps again.
std::string_view text_of(sqlite3_stmt* statement, int index) {
    // The text is asked for before its size: the first call may convert the value to UTF-8, and
    // the byte count must be that of the converted form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    // The size is passed along, so a text with a zero byte inside keeps its full length.
    return bytes == nullptr ? std::string_view{} : std::string_view(bytes, static_cast<std::size_t>(size));
}

std::string_view column_name(sqlite3_stmt* statement, int index) {
    const char* name = sqlite3_column_name(statement, index);
    return name == nullptr ? std::string_view{} : std::string_view(name);
}

// True for an empty text as well. A comment is not blank here, so prepare refuses "SELECT 1; --
// note", while "SELECT 1;" followed by a newline passes.
bool only_blank(std::string_view text) {
    for (const char character : text) {
        if (character != ' ' && character != '\t' && character != '\n' && character != '\r') {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- ColumnNames ----

void ColumnNames::load(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    names_.resize(static_cast<std::size_t>(count));
    // assign, unlike resize, also clears the flags left by an earlier run, whose columns may have
    // been different.
    shadowed_.assign(static_cast<std::size_t>(count), false);
    for (int index = 0; index < count; ++index) {
        const char* name = sqlite3_column_name(statement, index);
        auto& slot = names_[static_cast<std::size_t>(index)];
        slot = name == nullptr ? "" : name;
        // A name given twice finds its first column, whatever column was read last.
        for (int earlier = 0; earlier < index; ++earlier) {
            // For the columns id, name, id the flags become false, false, true. Without them, a
            // search starting after the first id would find the third column instead.
            if (names_[static_cast<std::size_t>(earlier)] == slot) {
                shadowed_[static_cast<std::size_t>(index)] = true;
                break;
            }
        }
    }
    // A new run is searched from its first column again, whatever the previous run read last.
    next_ = 0;
    loaded_ = true;
}

// Goes once around all columns, starting at next_. With three columns and next_ at 2, it looks at
// 2, 0, 1. With no columns the loop body is not entered, so the remainder by zero is never
// computed. Names must match exactly, including case.
int ColumnNames::find(std::string_view column) const {
    const std::size_t count = names_.size();
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (next_ + step) % count;
        if (!shadowed_[index] && names_[index] == column) {
            // This may equal the number of columns after the last one is found; the remainder in
            // the next search brings it back to 0.
            next_ = index + 1;
            return static_cast<int>(index);
        }
    }
    return -1;
}

// ---- Row ----

std::expected<int, DbError> Row::column_index(std::string_view column) const {
    // A missing column becomes a Decode error here, so the readers by name never pass -1 to
    // SQLite.
    if (const int index = names_->find(column); index >= 0) {
        return index;
    }
    return std::unexpected(
        DbError{DbErrorKind::Decode, fmt::format("no column named \"{}\" in the result", column)});
}

std::expected<std::optional<std::string>, DbError> Row::text_at(int index, std::string_view column,
                                                                bool null_allowed) const {
    // The type is asked before the content, because SQLite leaves the reported type undefined once
    // a read has converted the value.
    const int type = sqlite3_column_type(statement_, index);
    if (type == SQLITE_NULL && null_allowed) {
        return std::nullopt;
    }
    // A NULL that is not allowed also ends up here and is reported as "holds NULL, expected TEXT".
    if (type != SQLITE_TEXT) {
        return std::unexpected(decode_error(column, type, "TEXT"));
    }
    // Copies the bytes, so the result stays valid after the statement steps on, unlike the view
    // from text_view_at.
    return std::string(text_of(statement_, index));
}

// The positional reads take the column's value once and read its type and content from it:
// one call into the engine instead of one per question. The value is the statement's own
// (a connection serves one thread at a time), valid until the next step.
std::expected<std::optional<std::string_view>, DbError> Row::text_view_at(int index,
                                                                          bool null_allowed) const {
    sqlite3_value* value = sqlite3_column_value(statement_, index);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL && null_allowed) {
        return std::nullopt;
    }
    if (type != SQLITE_TEXT) {
        // The column's name is looked up only on this failing path; a successful read by position
        // never asks for it.
        return std::unexpected(decode_error(column_name(statement_, index), type, "TEXT"));
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    return bytes == nullptr ? std::string_view{}
                            : std::string_view(bytes, static_cast<std::size_t>(size));
}

std::expected<std::optional<std::int64_t>, DbError> Row::integer_at(int index,
                                                                    bool null_allowed) const {
    sqlite3_value* value = sqlite3_column_value(statement_, index);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL && null_allowed) {
        return std::nullopt;
    }
    // There is no conversion: a REAL 3.0 or a TEXT "3" is refused, not read as 3.
    if (type != SQLITE_INTEGER) {
        return std::unexpected(decode_error(column_name(statement_, index), type, "INTEGER"));
    }
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

// The variant behind the reads by name. The caller already has the column's name, so the error
// uses it without asking the statement.
std::expected<std::optional<std::int64_t>, DbError> Row::integer_at(int index,
                                                                    std::string_view column,
                                                                    bool null_allowed) const {
    const int type = sqlite3_column_type(statement_, index);
    if (type == SQLITE_NULL && null_allowed) {
        return std::nullopt;
    }
    if (type != SQLITE_INTEGER) {
        return std::unexpected(decode_error(column, type, "INTEGER"));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

std::expected<std::string, DbError> Row::text(std::string_view column) const {
    const auto index = column_index(column);
    if (!index) {
        return std::unexpected(index.error());
    }
    auto value = text_at(*index, column, false);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // The first dereference opens the expected, the second the optional. The second always holds a
    // value here, because text_at was told that NULL is not allowed and has turned it into an
    // error.
    return std::move(**value);
}

std::expected<std::optional<std::string>, DbError> Row::optional_text(
    std::string_view column) const {
    const auto index = column_index(column);
    if (!index) {
        return std::unexpected(index.error());
    }
    return text_at(*index, column, true);
}

std::expected<std::int64_t, DbError> Row::integer(std::string_view column) const {
    const auto index = column_index(column);
    if (!index) {
        return std::unexpected(index.error());
    }
    const auto value = integer_at(*index, column, false);
    if (!value) {
        return std::unexpected(value.error());
    }
    // As in text(), the inner optional is filled because NULL was refused above.
    return **value;
}

std::expected<std::optional<std::int64_t>, DbError> Row::optional_integer(
    std::string_view column) const {
    const auto index = column_index(column);
    if (!index) {
        return std::unexpected(index.error());
    }
    return integer_at(*index, column, true);
}

std::expected<std::optional<double>, DbError> Row::optional_real(std::string_view column) const {
    const auto index = column_index(column);
    if (!index) {
        return std::unexpected(index.error());
    }
    const int type = sqlite3_column_type(statement_, *index);
    if (type == SQLITE_NULL) {
        return std::nullopt;
    }
    // SQLite may hand back a whole number as INTEGER, so both numeric classes are accepted. An
    // integer beyond 2^53 may lose its lowest digits as a double.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        return std::unexpected(decode_error(column, type, "REAL"));
    }
    return sqlite3_column_double(statement_, *index);
}

// The statement must be standing on a row. NULL fails: MAX(id) over an empty table gives one row
// holding NULL and thus a Decode error, while COUNT(*) gives 0.
std::expected<std::int64_t, DbError> Row::first_integer() const {
    const auto value = integer_at(0, false);
    if (!value) {
        return std::unexpected(value.error());
    }
    return **value;
}

std::expected<std::string, DbError> Row::first_text() const {
    auto value = text_at(0, column_name(statement_, 0), false);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return std::move(**value);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      text_(std::move(other.text_)),
      column_names_(std::move(other.column_names_)) {}

// A moved-from Statement has a null statement_ and leaves the work to the object it was moved
// into, so each compiled statement is given back once.
Statement::~Statement() {
    if (statement_ == nullptr) {
        return;
    }
    if (owner_ != nullptr) {
        // The text moves along because it is the key under which the next prepare finds this
        // statement.
        owner_->keep_for_reuse(std::move(text_), statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

// Loads the names at the first row of a run and reuses them for the later ones. The Row points
// into this Statement, so it must not be used after the Statement is moved or destroyed.
Row Statement::row() const {
    if (!column_names_.loaded()) {
        column_names_.load(statement_);
    }
    return Row(statement_, &column_names_);
}

std::expected<void, DbError> Statement::bind(int index, BindValue value) {
    // Binding starts the statement over when it was stopped in the middle of its rows.
    if (sqlite3_stmt_busy(statement_) != 0) {
        sqlite3_reset(statement_);
        // The next run may have other columns, so the names are read again at its first row.
        column_names_.forget();
    }
    const int result = std::visit(
        [&](const auto& item) -> int {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, std::nullptr_t>) {
                return sqlite3_bind_null(statement_, index);
            } else if constexpr (std::is_same_v<Item, std::int64_t>) {
                return sqlite3_bind_int64(statement_, index, item);
            } else if constexpr (std::is_same_v<Item, double>) {
                return sqlite3_bind_double(statement_, index, item);
            } else {
                // An empty view may carry no pointer at all, which SQLite would bind as
                // NULL; a text parameter is always text.
                return sqlite3_bind_text64(statement_, index, item.data() == nullptr ? "" : item.data(),
                                           item.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        },
        value);
    // SQLite refuses, among others, an index outside the statement's parameters, such as 0 or 3
    // when there are two.
    if (result != SQLITE_OK) {
        return std::unexpected(owner_->error(DbErrorKind::Statement));
    }
    return {};
}

// Stops at the first failure; values bound before it stay bound. Parameters beyond the end of the
// list keep what they had, which is NULL on a statement fresh from prepare.
std::expected<void, DbError> Statement::bind_all(std::initializer_list<BindValue> values) {
    int index = 1;
    for (const auto& value : values) {
        if (auto bound = bind(index++, value); !bound) {
            return bound;
        }
    }
    return {};
}

std::expected<bool, DbError> Statement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        // Ready for new bindings and another run.
        sqlite3_reset(statement_);
        column_names_.forget();
        return false;
    }
    // The failure is built before the reset, while the connection's last error still belongs to
    // this step.
    auto failure = owner_->error(DbErrorKind::Statement);
    // A failed statement must be reset before it can run again.
    sqlite3_reset(statement_);
    column_names_.forget();
    return std::unexpected(std::move(failure));
}

// The statement is reset on both ways out, since step() does so when it finishes and when it
// fails; it can be run again directly.
std::expected<void, DbError> Statement::run() {
    while (true) {
        const auto stepped = step();
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        if (!*stepped) {
            return {};
        }
    }
}

// ---- Connection ----


std::expected<std::unique_ptr<Connection>, DbError> Connection::open(
    const std::filesystem::path& path, const ConnectionOptions& options) {
    // The path is opened as a plain file name: no URI parsing, so characters such as
    // '?' or '#' in a folder name mean nothing special.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    // Without this flag, opening a file that does not exist fails instead of leaving a new empty
    // database behind.
    if (options.create_if_missing) {
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and the detailed message lives
        // there. The reason is copied into a string before the handle is closed, and closing a
        // null handle does nothing.
        std::string reason = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close_v2(handle);
        return std::unexpected(
            DbError{DbErrorKind::Open, fmt::format("cannot open {}: {}", path.string(), reason)});
    }
    // From here on the connection owns the handle, so every early return below closes it through
    // the destructor.
    auto connection = std::make_unique<Connection>(Key{}, handle);
    // Gives any setup failure the kind Open and puts the path in front, whatever kind the failing
    // step reported.
    auto setup_failure = [&](const DbError& failure) {
        return std::unexpected(DbError{
            DbErrorKind::Open, fmt::format("cannot open {}: {}", path.string(), failure.message)});
    };
    // SQLite opens a file it may not write read-only instead; with the write-ahead files
    // kept, a read-only data folder would then open, and every write fail later.
    if (sqlite3_db_readonly(handle, "main") == 1) {
        return setup_failure(DbError{DbErrorKind::Open, sqlite3_errstr(SQLITE_READONLY)});
    }

    // Set before the first statement, so the setup statements below already wait on locks.
    sqlite3_busy_timeout(handle, static_cast<int>(options.busy_timeout.count()));
    if (options.write_ahead_log) {
        platform::keep_write_ahead_files(handle);
        auto statement = connection->prepare("PRAGMA journal_mode=WAL");
        if (!statement) {
            return setup_failure(statement.error());
        }
        // Switching a new file to write-ahead logging needs an exclusive lock. When several
        // processes create the file at once, SQLite answers "database is locked" at once
        // instead of waiting (waiting could deadlock), so the switch is tried again, within
        // the busy timeout.
        const auto give_up_at = std::chrono::steady_clock::now() + options.busy_timeout;
        auto stepped = statement->step();
        // The mask keeps the primary code, so extended variants count as busy too:
        // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY. Other errors end the loop
        // at once.
        while (!stepped && (sqlite3_errcode(handle) & 0xff) == SQLITE_BUSY &&
               std::chrono::steady_clock::now() < give_up_at) {
            // A failed step has reset the statement; the engine keeps its error code.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stepped = statement->step();
        }
        if (!stepped) {
            return setup_failure(stepped.error());
        }
        const auto mode = *stepped ? statement->row().first_text()
                                   : std::expected<std::string, DbError>(std::string());
        if (!mode || *mode != "wal") {
            return setup_failure(
                DbError{DbErrorKind::Open,
                        fmt::format("write-ahead logging is not available (journal mode {})",
                                    mode ? *mode : std::string("unknown"))});
        }
    }
    if (options.write_ahead_log) {
        platform::reuse_write_ahead_log_when_disk_is_low(handle);
    }
    if (options.foreign_keys) {
        // SQLite keeps this setting per connection, not in the file, and ignores the statement
        // inside a transaction; it therefore runs at every open, before any transaction can begin.
        if (auto switched = connection->execute("PRAGMA foreign_keys=ON"); !switched) {
            return setup_failure(switched.error());
        }
    }
    // A sort that outgrows the page cache (a company's whole task list by last change)
    // stays in memory instead of spilling into temporary files; its rows are about to be
    // held in memory by the caller anyway.
    if (auto in_memory = connection->execute("PRAGMA temp_store=MEMORY"); !in_memory) {
        return setup_failure(in_memory.error());
    }
    if (options.mmap_size > 0) {
        // The statement answers the size in effect; a build without memory mapping
        // answers nothing and reads as before.
        auto mapped = connection->prepare(fmt::format("PRAGMA mmap_size={}", options.mmap_size));
        if (!mapped) {
            return setup_failure(mapped.error());
        }
        // One step is enough, and both a row and no row count as success. The statement is reset
        // when it goes out of scope.
        if (auto stepped = mapped->step(); !stepped) {
            return setup_failure(stepped.error());
        }
    }
    if (options.search_functions) {
        if (auto registered = register_search_functions(handle); !registered) {
            return setup_failure(registered.error());
        }
    }
    return connection;
}

// Covers the statements at rest in the cache; those lent out are not in the map, and their
// Statement objects must be gone by now because they return to this connection.
Connection::~Connection() {
    for (auto& [text, statement] : idle_statements_) {
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(handle_);
}

DbError Connection::error(DbErrorKind kind) const {
    return DbError{kind, platform::sqlite_failure_text(handle_)};
}

// A cached statement leaves the map while it is lent out. Preparing the same text again meanwhile
// compiles a second copy, so two users never share one cursor or its bindings.
std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
    std::string text(sql);
    if (const auto cached = idle_statements_.find(text); cached != idle_statements_.end()) {
        sqlite3_stmt* statement = cached->second;
        idle_statements_.erase(cached);
        return Statement(this, statement, std::move(text));
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v3(handle_, text.data(), static_cast<int>(text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (result != SQLITE_OK) {
        return std::unexpected(error(DbErrorKind::Statement));
    }
    // SQLite reports success but gives no statement for a text that is empty or holds only blanks
    // or comments.
    if (statement == nullptr) {
        return std::unexpected(DbError{DbErrorKind::Statement, "empty statement text"});
    }
    // tail points into text's own buffer, so the offset is computed before text is moved. For
    // "SELECT 1; SELECT 2" the offset is 9, and the rest, " SELECT 2", is refused.
    const auto used = static_cast<std::size_t>(tail - text.data());
    if (!only_blank(std::string_view(text).substr(used))) {
        sqlite3_finalize(statement);
        return std::unexpected(
            DbError{DbErrorKind::Statement, "statement text holds more than one statement"});
    }
    return Statement(this, statement, std::move(text));
}

// The reset ends an unfinished run and lets go of its locks; it must come first, since a running
// statement accepts no new bindings. Clearing makes every parameter NULL, so no value reaches the
// next user.
void Connection::keep_for_reuse(std::string text, sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // With 64 statements idle, further ones are finalized and none is pushed out. When two copies
    // of one text were in use, the first to come back is kept; the second must be finalized here,
    // because emplace would not store it and nobody would own it.
    if (idle_statements_.size() >= max_cached_statements || idle_statements_.contains(text)) {
        sqlite3_finalize(statement);
        return;
    }
    idle_statements_.emplace(std::move(text), statement);
}

// The result is complete before the local statement goes back to the cache, so the reset there
// cannot change the error returned.
std::expected<void, DbError> Connection::execute(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return statement->run();
}

// SQLite switches autocommit off at BEGIN and on again at COMMIT or ROLLBACK, also when it rolls
// back by itself after a severe error such as a full disk.
bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(handle_) == 0;
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(handle_);
}

// ---- Transaction ----

std::expected<Transaction, DbError> Transaction::begin(Connection& connection,
                                                       TransactionMode mode) {
    // Immediate takes the write lock now, so a conflict with another writer shows up here.
    // Deferred takes its locks at the first read or write, where a later statement can still fail
    // as busy.
    const auto opened =
        connection.execute(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!opened) {
        return std::unexpected(opened.error());
    }
    return Transaction(&connection);
}

std::expected<void, DbError> Transaction::commit() {
    auto committed = connection_->execute("COMMIT");
    // After a failed COMMIT, for example a busy one, the pointer stays: the caller may try again,
    // and otherwise the destructor rolls back. After success it is null, so commit() must not be
    // called again.
    if (committed) {
        connection_ = nullptr;
    }
    return committed;
}

Transaction::~Transaction() {
    // The pointer is null after a commit or a move. The second check covers a transaction SQLite
    // has already ended itself, where ROLLBACK would only fail.
    if (connection_ != nullptr && connection_->in_transaction()) {
        (void)connection_->execute("ROLLBACK");
    }
}

}  // namespace zorvane::documents
