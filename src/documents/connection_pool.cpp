/*
 * Lends connections by a ticket line: acquire() joins the line, and only the borrower at its front
 * may take an idle connection or open a new one. The loan comes back through the destructor of
 * PooledConnection, which calls give_back(). Both directions sweep out expired idle connections
 * with collect_expired(). Each borrower that leaves the line and each returned connection wakes
 * the waiting ones, so that the new front can look again.
 */
#include "src/documents/connection_pool.h"

#include <algorithm>
#include <utility>

namespace zorvane::documents {

PooledConnection::~PooledConnection() {
    // A moved-from handle holds null pointers, so only the handle that ends up with the connection
    // gives it back.
    if (pool_ != nullptr && connection_ != nullptr) {
        pool_->give_back(std::move(connection_), opened_at_);
    }
}

std::expected<std::shared_ptr<ConnectionPool>, DbError> ConnectionPool::open(
    std::filesystem::path path, ConnectionOptions connection_options, PoolOptions pool_options) {
    auto pool = std::make_shared<ConnectionPool>(Key{}, std::move(path), connection_options,
                                                 std::move(pool_options));
    // This loan ends when the function returns, which puts the connection into the idle list for
    // the next borrower.
    auto first = pool->acquire();
    if (!first) {
        return std::unexpected(first.error());
    }
    return pool;
}

void ConnectionPool::collect_expired(platform::Clock::time_point now,
                                     std::vector<std::unique_ptr<Connection>>& closing) {
    const auto expired = [&](const IdleConnection& idle) {
        return now - idle.idle_since >= options_.idle_timeout ||
               now - idle.opened_at >= options_.max_lifetime;
    };
    for (auto& idle : idle_) {
        if (expired(idle)) {
            closing.push_back(std::move(idle.connection));
        }
    }
    // The loop above left null pointers in the entries it emptied; they mark what to erase, and
    // `open_` falls by the same number.
    const auto removed =
        std::erase_if(idle_, [](const IdleConnection& idle) { return idle.connection == nullptr; });
    open_ -= removed;
}

std::expected<PooledConnection, DbError> ConnectionPool::acquire() {
    // Declared before the lock so that expired connections are closed after it is released.
    std::vector<std::unique_ptr<Connection>> closing;
    std::unique_lock lock(mutex_);
    const auto ticket = next_ticket_++;
    line_.push_back(ticket);
    const auto deadline = std::chrono::steady_clock::now() + options_.acquire_timeout;

    while (true) {
        if (line_.front() == ticket) {
            const auto now = options_.clock->now();
            collect_expired(now, closing);
            if (!idle_.empty()) {
                // The most recently returned connection: the others then age out sooner.
                auto idle = std::move(idle_.back());
                idle_.pop_back();
                line_.pop_front();
                changed_.notify_all();
                lock.unlock();
                return PooledConnection(shared_from_this(), std::move(idle.connection),
                                        idle.opened_at);
            }
            if (open_ < options_.max_connections) {
                // The place is counted before the lock is released, so that others cannot open
                // past the maximum meanwhile. With a maximum of 5 and 4 open, the next in line
                // sees 5 and waits.
                ++open_;
                line_.pop_front();
                changed_.notify_all();
                lock.unlock();
                auto opened = Connection::open(path_, connection_options_);
                if (!opened) {
                    lock.lock();
                    // Frees the counted place again; the wake-up lets the front of the line use
                    // it.
                    --open_;
                    changed_.notify_all();
                    return std::unexpected(opened.error());
                }
                return PooledConnection(shared_from_this(), std::move(*opened),
                                        options_.clock->now());
            }
        }
        // Checked after the attempt above, so a borrower at the front gets one try even with a
        // zero timeout.
        if (std::chrono::steady_clock::now() >= deadline) {
            line_.erase(std::find(line_.begin(), line_.end(), ticket));
            changed_.notify_all();
            return std::unexpected(
                DbError{DbErrorKind::PoolTimeout,
                        "timed out waiting for a free connection to the documents database"});
        }
        changed_.wait_until(lock, deadline);
    }
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection,
                               platform::Clock::time_point opened_at) {
    // A borrower that left a transaction open (a failed COMMIT, say) must not pass it on
    // to the next one; a connection that cannot even roll back is closed.
    if (connection->in_transaction()) {
        (void)connection->execute("ROLLBACK");
        if (connection->in_transaction()) {
            connection.reset();
        }
    }
    std::vector<std::unique_ptr<Connection>> closing;
    std::lock_guard lock(mutex_);
    const auto now = options_.clock->now();
    // With the default 30 minutes, a connection opened at minute 0 is closed when returned at
    // minute 30 and kept when returned at minute 29.
    if (connection == nullptr || now - opened_at >= options_.max_lifetime) {
        closing.push_back(std::move(connection));
        --open_;
    } else {
        idle_.push_back(IdleConnection{std::move(connection), opened_at, now});
    }
    collect_expired(now, closing);
    changed_.notify_all();
}

std::size_t ConnectionPool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t ConnectionPool::waiting_borrowers() const {
    std::lock_guard lock(mutex_);
    return line_.size();
}

}  // namespace zorvane::documents
