// The SQL plug-in ("plugin:sql|…") and the one database it serves: the chat database
// "sqlite:chats.db" in the application data folder. Opening it applies the chat
// migrations that are not yet recorded in the database, each in its own transaction
// together with its record, so a second start applies nothing twice and a crash
// mid-migration leaves the previous version intact. No other database name opens.
//
// Statements come from the page with their values apart: parameters "$1".."$n" (or "?")
// are bound to the list `values`, never pasted into the text, and a call runs exactly one
// statement. Rows come back as objects keyed by column name; an execute answers
// [rows affected, last insert id].
//
// The page's statements reach this one file only: ATTACH and DETACH are refused and no
// other database can be attached (which also stops VACUUM INTO from writing a copy
// elsewhere); no pragma can be set, and only the store's own three (foreign_keys,
// journal_mode, temp_store) read. A statement that runs past the time limit, writing its
// rows out included, is ended, so a runaway query can neither pin a thread nor hold the
// lock for good; one text or blob holds at most 64 MiB, a row of a select at most 64 MiB
// of texts and blobs, and a select's rows 256 MiB together ("a row of the result is larger
// than N bytes", "the result is larger than N bytes").
//
// Owns the SQLite connection behind one lock; any thread may call any member.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/platform/chat_migrations.h"
#include "src/platform/plugin.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zorvane::platform {

inline constexpr std::size_t max_sql_value_bytes = std::size_t{64} << 20;

// How many bytes of texts and blobs a select may answer, per row and in all.
struct SqlResultLimits {
    std::size_t row = std::size_t{64} << 20;
    std::size_t total = std::size_t{256} << 20;
};

class ChatDatabase {
  public:
    // `file` is where the database lives; nothing is opened yet.
    explicit ChatDatabase(std::filesystem::path file,
                          std::span<const Migration> migrations = chat_migrations());
    ~ChatDatabase();
    ChatDatabase(const ChatDatabase&) = delete;
    ChatDatabase& operator=(const ChatDatabase&) = delete;

    // Opens (creating when missing) and migrates; does nothing when already open.
    [[nodiscard]] std::expected<void, std::string> open();
    void close();
    [[nodiscard]] bool is_open() const;

    // How long one statement of the page may run (10 s unless changed).
    void set_statement_time_limit(std::chrono::milliseconds limit);
    void set_result_limits(SqlResultLimits limits);

    // Versions applied by the last `open` (empty when everything was already applied).
    [[nodiscard]] std::vector<std::int64_t> applied_by_last_open() const;

    // The rows as the JSON text of a list of objects keyed by column name.
    [[nodiscard]] std::expected<std::string, std::string> select(std::string_view query,
                                                                 const nlohmann::json& values);
    // Answers [rows affected, last insert id].
    [[nodiscard]] std::expected<nlohmann::json, std::string> execute(std::string_view query,
                                                                     const nlohmann::json& values);

    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

  private:
    struct CloseConnection {
        void operator()(sqlite3* connection) const;
    };
    [[nodiscard]] std::expected<void, std::string> migrate_locked();
    // The query's one statement, prepared with its values bound and its time limit set.
    [[nodiscard]] std::expected<Statement, std::string> prepared_locked(
        std::string_view query, const nlohmann::json& values);

    std::filesystem::path file_;
    std::span<const Migration> migrations_;
    mutable std::mutex lock_;
    std::unique_ptr<sqlite3, CloseConnection> connection_;
    std::vector<std::int64_t> applied_;
    std::chrono::milliseconds statement_limit_{std::chrono::seconds(10)};
    SqlResultLimits result_limits_;
    // When the running statement must end; read by SQLite's progress handler under lock_.
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

// Every command answers on the calling thread; a select's rows go into the reply's text
// as they are read, without a JSON value in between.
class SqlPlugin final : public Plugin {
  public:
    explicit SqlPlugin(ChatDatabase& database) : database_(database) {}
    [[nodiscard]] std::string_view module() const override { return "sql"; }
    [[nodiscard]] bool invoke(std::string_view command, const nlohmann::json& args,
                              const Responder& responder) override;

  private:
    // Nothing when the plug-in has no such command.
    [[nodiscard]] std::optional<CommandReply> answer(std::string_view command,
                                                     const nlohmann::json& args);

    ChatDatabase& database_;
};

}  // namespace zorvane::platform
