#include "src/platform/sql_plugin.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include <sqlite3.h>

#include "records/json_writer.h"
#include "src/platform/sqlite_disk.h"
#include "src/util/clock_time.h"
#include "src/util/memory_pages.h"
#include "src/util/text.h"

namespace zorvane::platform {
namespace {

// Keeps the page's SQL inside the chat database and its settings as the store made them:
// no other file is attached or detached, and a pragma may only be read, and only one of
// those the store itself sets on opening (the migrations and the page's chat store use
// none). Setting one could write the schema by hand, make the database read-only, cap its
// size or move its temporary files.
int authorize_page_statement(void*, int action, const char* first, const char* second,
                             const char*, const char*) {
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    if (action == SQLITE_PRAGMA) {
        const std::string_view name = first != nullptr ? first : "";
        const bool readable = name == "foreign_keys" || name == "journal_mode" || name == "temp_store";
        return readable && second == nullptr ? SQLITE_OK : SQLITE_DENY;
    }
    return SQLITE_OK;
}

// Ends the running statement (SQLITE_INTERRUPT) once its deadline has passed.
int stop_when_past_deadline(void* deadline) {
    return std::chrono::steady_clock::now() >
                   *static_cast<const std::chrono::steady_clock::time_point*>(deadline)
               ? 1
               : 0;
}

using Statement = ChatDatabase::Statement;

std::string sqlite_message(sqlite3* connection) {
    return sqlite_failure_text(connection);
}

std::expected<Statement, std::string> prepare(sqlite3* connection, std::string_view sql,
                                              std::string_view* rest) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int status =
        sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
    Statement statement(raw);
    if (status != SQLITE_OK) {
        return std::unexpected(sqlite_message(connection));
    }
    if (rest != nullptr) {
        *rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    }
    return statement;
}

// Which entry of `values` a parameter takes: "?" and "?N" and "$N" count from 1.
std::expected<std::size_t, std::string> value_index(sqlite3_stmt* statement, int parameter) {
    const char* name = sqlite3_bind_parameter_name(statement, parameter);
    if (name == nullptr) {
        return static_cast<std::size_t>(parameter - 1);
    }
    const std::string_view text(name);
    if (text.size() >= 2 && (text[0] == '$' || text[0] == '?')) {
        std::size_t number = 0;
        const auto digits = text.substr(1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc() && end == digits.data() + digits.size() && number >= 1) {
            return number - 1;
        }
    }
    return std::unexpected("unsupported parameter " + std::string(text) + "; use $1, $2, …");
}

std::expected<void, std::string> bind_values(sqlite3* connection, sqlite3_stmt* statement,
                                             const nlohmann::json& values) {
    if (!values.is_null() && !values.is_array()) {
        return std::unexpected(std::string("`values` must be a list"));
    }
    const int count = sqlite3_bind_parameter_count(statement);
    for (int parameter = 1; parameter <= count; ++parameter) {
        const auto index = value_index(statement, parameter);
        if (!index) {
            return std::unexpected(index.error());
        }
        if (values.is_null() || *index >= values.size()) {
            return std::unexpected("no value given for parameter $" + std::to_string(*index + 1));
        }
        const auto& value = values[*index];
        int status = SQLITE_OK;
        if (value.is_null()) {
            status = sqlite3_bind_null(statement, parameter);
        } else if (value.is_boolean()) {
            status = sqlite3_bind_int(statement, parameter, value.get<bool>() ? 1 : 0);
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
            status = sqlite3_bind_int64(statement, parameter, value.get<std::int64_t>());
        } else if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            status =
                number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? sqlite3_bind_int64(statement, parameter, static_cast<std::int64_t>(number))
                    : sqlite3_bind_double(statement, parameter, static_cast<double>(number));
        } else if (value.is_number_float()) {
            status = sqlite3_bind_double(statement, parameter, value.get<double>());
        } else {
            // Texts as they are; lists and objects as their JSON text.
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            status = sqlite3_bind_text64(statement, parameter, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (status != SQLITE_OK) {
            return std::unexpected(sqlite_message(connection));
        }
    }
    return {};
}

// Makes room for `more` bytes: a reply of tens of megabytes grows by doubling into fresh
// text asked onto huge pages before anything is written to it, so growing it costs a copy
// and a few page faults instead of thousands.
void make_room(std::string& text, std::size_t more) {
    if (text.capacity() - text.size() >= more) {
        return;
    }
    std::string grown;
    grown.reserve(std::max(text.capacity() * 2, text.size() + more));
    util::prefer_huge_pages(grown.data(), grown.capacity());
    grown += text;
    text.swap(grown);
}

// Writes the value of one column as JSON: numbers as numbers, texts as strings (invalid
// UTF-8 replaced), blobs as lists of byte values, NULL as null.
void append_column_value(std::string& out, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            records::append_signed(out, sqlite3_column_int64(statement, column));
            return;
        case SQLITE_FLOAT:
            records::append_f64(out, sqlite3_column_double(statement, column));
            return;
        case SQLITE_TEXT: {
            const auto* bytes =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // Quotes and backslashes of stored JSON come back escaped: room for a few.
            make_room(out, size + size / 8 + 2);
            records::append_json_string(out, std::string_view(bytes, size));
            return;
        }
        case SQLITE_BLOB: {
            const auto* bytes =
                static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            make_room(out, size * 4 + 2);
            out += '[';
            for (std::size_t index = 0; index < size; ++index) {
                if (index > 0) {
                    out += ',';
                }
                records::append_unsigned(out, bytes[index]);
            }
            out += ']';
            return;
        }
        default:
            records::append_null(out);
    }
}

// The members of each row object: the columns by name in byte order, a name given twice
// taking the later column's value (the order and the choice a JSON object keyed by name
// gives; the page may rely on neither, but the text stays what it always was).
struct RowMember {
    std::string key;  // the name as a JSON string, with its colon
    int column = 0;
};

std::vector<RowMember> row_members(sqlite3_stmt* statement) {
    std::map<std::string, int> columns;
    const int count = sqlite3_column_count(statement);
    for (int column = 0; column < count; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        columns[name != nullptr ? name : ""] = column;
    }
    std::vector<RowMember> members;
    members.reserve(columns.size());
    for (const auto& [name, column] : columns) {
        std::string key;
        records::append_json_string(key, name);
        key += ':';
        members.push_back({std::move(key), column});
    }
    return members;
}

// The bytes of a row's texts and blobs as stored (numbers and NULL count nothing). Only
// texts and blobs are asked for their size, which converts nothing.
std::size_t stored_row_bytes(sqlite3_stmt* statement, const std::vector<RowMember>& members) {
    std::size_t bytes = 0;
    for (const auto& member : members) {
        const int type = sqlite3_column_type(statement, member.column);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, member.column));
        }
    }
    return bytes;
}

std::expected<void, std::string> exec(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The engine's own text, except that a full disk is said in plain words.
        std::string text = message != nullptr && sqlite_message(connection) != disk_full_message
                               ? std::string(message)
                               : sqlite_message(connection);
        sqlite3_free(message);
        return std::unexpected(text);
    }
    return {};
}

constexpr std::string_view migrations_table =
    "CREATE TABLE IF NOT EXISTS zorvane_migrations (\n"
    "  version INTEGER PRIMARY KEY NOT NULL,\n"
    "  description TEXT NOT NULL,\n"
    "  sql TEXT NOT NULL,\n"
    "  installed_on TEXT NOT NULL\n"
    ")";

}  // namespace

void ChatDatabase::FinalizeStatement::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

void ChatDatabase::CloseConnection::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}

ChatDatabase::ChatDatabase(std::filesystem::path file, std::span<const Migration> migrations)
    : file_(std::move(file)), migrations_(migrations) {}

ChatDatabase::~ChatDatabase() = default;

std::expected<void, std::string> ChatDatabase::open() {
    const std::lock_guard guard(lock_);
    if (connection_) {
        applied_.clear();
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    sqlite3* raw = nullptr;
    const int status =
        sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, CloseConnection> connection(raw);
    if (status != SQLITE_OK) {
        return std::unexpected(
            "cannot open " + file_.string() + ": " +
            (raw != nullptr ? sqlite_message(raw) : std::string(sqlite3_errstr(status))));
    }
    sqlite3_busy_timeout(connection.get(), 5000);
    sqlite3_extended_result_codes(connection.get(), 1);
    keep_write_ahead_files(connection.get());
    // Ordering a chat's messages sorts rows that carry their tool calls, tens of megabytes
    // in a long chat: SQLite's sorter spills such a sort into temporary files, which are
    // kept in memory instead of being written out and read back on every read of the chat.
    if (auto pragmas =
            exec(connection.get(),
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA temp_store = MEMORY;");
        !pragmas) {
        return std::unexpected(pragmas.error());
    }
    reuse_write_ahead_log_when_disk_is_low(connection.get());
    connection_ = std::move(connection);
    if (auto migrated = migrate_locked(); !migrated) {
        connection_.reset();
        return migrated;
    }
    sqlite3_limit(connection_.get(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(connection_.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(max_sql_value_bytes));
    sqlite3_set_authorizer(connection_.get(), authorize_page_statement, nullptr);
    sqlite3_progress_handler(connection_.get(), 1000, stop_when_past_deadline, &deadline_);
    return {};
}

void ChatDatabase::set_statement_time_limit(std::chrono::milliseconds limit) {
    const std::lock_guard guard(lock_);
    statement_limit_ = limit;
}

void ChatDatabase::set_result_limits(SqlResultLimits limits) {
    const std::lock_guard guard(lock_);
    result_limits_ = limits;
}

std::expected<void, std::string> ChatDatabase::migrate_locked() {
    applied_.clear();
    sqlite3* connection = connection_.get();
    if (auto created = exec(connection, std::string(migrations_table)); !created) {
        return created;
    }
    for (const auto& migration : migrations_) {
        auto lookup =
            prepare(connection, "SELECT sql FROM zorvane_migrations WHERE version = ?1", nullptr);
        if (!lookup) {
            return std::unexpected(lookup.error());
        }
        sqlite3_bind_int64(lookup->get(), 1, migration.version);
        const int step = sqlite3_step(lookup->get());
        if (step == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(lookup->get(), 0));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(lookup->get(), 0));
            if (std::string_view(text, size) != migration.sql) {
                return std::unexpected("migration " + std::to_string(migration.version) +
                                       " was changed after it was applied");
            }
            continue;
        }
        if (step != SQLITE_DONE) {
            return std::unexpected(sqlite_message(connection));
        }
        if (auto begun = exec(connection, "BEGIN IMMEDIATE"); !begun) {
            return begun;
        }
        auto applied = exec(connection, std::string(migration.sql));
        if (applied) {
            auto record =
                prepare(connection,
                        "INSERT INTO zorvane_migrations (version, description, sql, installed_on) "
                        "VALUES (?1, ?2, ?3, ?4)",
                        nullptr);
            if (!record) {
                applied = std::unexpected(record.error());
            } else {
                const auto now = util::rfc3339_utc_seconds(std::chrono::system_clock::now());
                sqlite3_bind_int64(record->get(), 1, migration.version);
                sqlite3_bind_text(record->get(), 2, migration.description.data(),
                                  static_cast<int>(migration.description.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(record->get(), 3, migration.sql.data(),
                                  static_cast<int>(migration.sql.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(record->get(), 4, now.data(), static_cast<int>(now.size()),
                                  SQLITE_TRANSIENT);
                if (sqlite3_step(record->get()) != SQLITE_DONE) {
                    applied = std::unexpected(sqlite_message(connection));
                }
            }
        }
        if (!applied) {
            (void)exec(connection, "ROLLBACK");
            return std::unexpected("migration " + std::to_string(migration.version) + " (" +
                                   std::string(migration.description) +
                                   ") failed: " + applied.error());
        }
        if (auto committed = exec(connection, "COMMIT"); !committed) {
            (void)exec(connection, "ROLLBACK");
            return committed;
        }
        applied_.push_back(migration.version);
    }
    return {};
}

void ChatDatabase::close() {
    const std::lock_guard guard(lock_);
    connection_.reset();
}

bool ChatDatabase::is_open() const {
    const std::lock_guard guard(lock_);
    return connection_ != nullptr;
}

std::vector<std::int64_t> ChatDatabase::applied_by_last_open() const {
    const std::lock_guard guard(lock_);
    return applied_;
}

std::expected<std::string, std::string> ChatDatabase::select(std::string_view query,
                                                              const nlohmann::json& values) {
    const std::lock_guard guard(lock_);
    auto statement = prepared_locked(query, values);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    // The rows are written straight from SQLite into the reply's text: a chat's messages
    // can carry tens of megabytes of tool calls, and every copy of them costs.
    const auto members = row_members(statement->get());
    std::string text = "[";
    std::size_t result_bytes = 0;
    while (true) {
        const int step = sqlite3_step(statement->get());
        if (step == SQLITE_DONE) {
            break;
        }
        if (step != SQLITE_ROW) {
            return std::unexpected(sqlite_message(connection_.get()));
        }
        // The rows' values are measured before any is written out, and writing them out
        // counts against the statement's time as SQLite's own work does.
        const std::size_t row_bytes = stored_row_bytes(statement->get(), members);
        if (row_bytes > result_limits_.row) {
            return std::unexpected("a row of the result is larger than " +
                                   std::to_string(result_limits_.row) + " bytes");
        }
        result_bytes += row_bytes;
        if (result_bytes > result_limits_.total) {
            return std::unexpected("the result is larger than " +
                                   std::to_string(result_limits_.total) + " bytes");
        }
        if (std::chrono::steady_clock::now() > deadline_) {
            return std::unexpected(std::string("interrupted"));
        }
        if (text.size() > 1) {
            text += ',';
        }
        text += '{';
        for (std::size_t member = 0; member < members.size(); ++member) {
            if (member > 0) {
                text += ',';
            }
            text += members[member].key;
            append_column_value(text, statement->get(), members[member].column);
        }
        text += '}';
    }
    text += ']';
    return text;
}

std::expected<nlohmann::json, std::string> ChatDatabase::execute(std::string_view query,
                                                                 const nlohmann::json& values) {
    const std::lock_guard guard(lock_);
    auto statement = prepared_locked(query, values);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    sqlite3* connection = connection_.get();
    while (true) {
        const int step = sqlite3_step(statement->get());
        if (step == SQLITE_DONE) {
            break;
        }
        if (step != SQLITE_ROW) {
            return std::unexpected(sqlite_message(connection));
        }
    }
    return nlohmann::json::array(
        {sqlite3_changes64(connection), sqlite3_last_insert_rowid(connection)});
}

std::expected<ChatDatabase::Statement, std::string> ChatDatabase::prepared_locked(
    std::string_view query, const nlohmann::json& values) {
    if (!connection_) {
        return std::unexpected("database " + std::string(chat_database_name) + " is not loaded");
    }
    sqlite3* connection = connection_.get();
    deadline_ = std::chrono::steady_clock::now() + statement_limit_;
    std::string_view rest;
    auto statement = prepare(connection, query, &rest);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    if (!*statement) {
        return std::unexpected(std::string("the query holds no statement"));
    }
    // A second statement would run without the caller's values and unseen by the checks
    // above; refuse it rather than silently dropping or running it.
    auto following = prepare(connection, rest, nullptr);
    if (!following) {
        return std::unexpected(following.error());
    }
    if (*following) {
        return std::unexpected(std::string("only one statement can run per call"));
    }
    if (auto bound = bind_values(connection, statement->get(), values); !bound) {
        return std::unexpected(bound.error());
    }
    return std::move(*statement);
}

bool SqlPlugin::invoke(std::string_view command, const nlohmann::json& args,
                       const Responder& responder) {
    auto reply = answer(command, args);
    if (!reply) {
        return false;
    }
    responder.send(std::move(*reply));
    return true;
}

std::optional<CommandReply> SqlPlugin::answer(std::string_view command,
                                              const nlohmann::json& args) {
    if (command != "load" && command != "execute" && command != "select" && command != "close") {
        return std::nullopt;
    }
    if (command == "close") {
        // Closing is for the page's own bookkeeping; the database stays with the shell.
        return to_reply(nlohmann::json(true));
    }
    auto db = string_argument(args, "db");
    if (!db) {
        return std::unexpected(db.error());
    }
    if (*db != chat_database_name) {
        return std::unexpected("only the database \"" + std::string(chat_database_name) +
                               "\" can be opened");
    }
    if (command == "load") {
        if (auto opened = database_.open(); !opened) {
            return std::unexpected(opened.error());
        }
        return to_reply(nlohmann::json(*db));
    }
    auto query = string_argument(args, "query");
    if (!query) {
        return std::unexpected(query.error());
    }
    const auto values = args.contains("values") ? args.at("values") : nlohmann::json::array();
    if (command == "select") {
        return database_.select(*query, values);
    }
    return to_reply(database_.execute(*query, values));
}

}  // namespace zorvane::platform
