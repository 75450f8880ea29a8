// The pool of connections to one database file. It opens connections when borrowers
// need them, up to a maximum, keeps returned ones for reuse, and makes further
// borrowers wait in arrival order until one is free or their wait limit passes.
//
// Owns every idle connection; a borrowed connection is owned by its PooledConnection,
// which gives it back when it goes away. One mutex guards the pool's lists and
// counters; no SQL runs under it, and opening or closing a connection happens outside
// it. All members may be called from any thread. Borrowers keep the pool alive, so a
// PooledConnection may outlive the last other handle of its pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"
#include "src/platform/clock.h"

namespace zorvane::documents {

struct PoolOptions {
    std::size_t max_connections = 5;
    // A borrower that finds no free connection waits at most this long.
    std::chrono::milliseconds acquire_timeout{30'000};
    // An idle connection is closed once it has been idle this long...
    std::chrono::milliseconds idle_timeout{10 * 60 * 1000};
    // ...and any connection is closed instead of reused once it is this old.
    std::chrono::milliseconds max_lifetime{30 * 60 * 1000};
    // The clock that ages connections; tests pass a ManualClock to age them without
    // waiting. Must outlive the pool. (The wait for a free connection uses real time.)
    platform::Clock* clock = &platform::steady_clock();
};

class ConnectionPool;

// A borrowed connection; goes back to its pool when destroyed.
class PooledConnection {
  public:
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    [[nodiscard]] Connection& operator*() const { return *connection_; }
    [[nodiscard]] Connection* operator->() const { return connection_.get(); }

  private:
    friend class ConnectionPool;
    PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection,
                     platform::Clock::time_point opened_at)
        : pool_(std::move(pool)), connection_(std::move(connection)), opened_at_(opened_at) {}

    std::shared_ptr<ConnectionPool> pool_;
    std::unique_ptr<Connection> connection_;
    platform::Clock::time_point opened_at_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
  public:
    // Opens the pool and its first connection, so a file that cannot be opened or
    // created fails here rather than at the first borrow.
    [[nodiscard]] static std::expected<std::shared_ptr<ConnectionPool>, DbError> open(
        std::filesystem::path path, ConnectionOptions connection_options,
        PoolOptions pool_options = {});

    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Borrows a connection: an idle one, a newly opened one while fewer than the maximum
    // are open, or the first one given back while this borrower is first in line. Fails
    // with DbErrorKind::PoolTimeout after the wait limit, or with the opening error.
    [[nodiscard]] std::expected<PooledConnection, DbError> acquire();

    // Connections open now (borrowed and idle), and borrowers waiting in line.
    [[nodiscard]] std::size_t open_connections() const;
    [[nodiscard]] std::size_t waiting_borrowers() const;

  private:
    struct Key {};

  public:
    ConnectionPool(Key, std::filesystem::path path, ConnectionOptions connection_options,
                   PoolOptions pool_options)
        : path_(std::move(path)),
          connection_options_(connection_options),
          options_(std::move(pool_options)) {}

  private:
    friend class PooledConnection;

    struct IdleConnection {
        std::unique_ptr<Connection> connection;
        platform::Clock::time_point opened_at;
        platform::Clock::time_point idle_since;
    };

    void give_back(std::unique_ptr<Connection> connection, platform::Clock::time_point opened_at);
    // Moves idle connections past their idle or life limit into `closing`. Needs the lock.
    void collect_expired(platform::Clock::time_point now,
                         std::vector<std::unique_ptr<Connection>>& closing);

    const std::filesystem::path path_;
    const ConnectionOptions connection_options_;
    const PoolOptions options_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<IdleConnection> idle_;
    std::size_t open_ = 0;
    // Tickets of waiting borrowers, first come first served.
    std::deque<std::uint64_t> line_;
    std::uint64_t next_ticket_ = 0;
};

}  // namespace zorvane::documents
