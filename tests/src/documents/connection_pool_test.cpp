/*
 * Runs ConnectionPool on a real SQLite file in a temporary folder and checks lending, waiting,
 * retirement and clean-up. A connection goes back to the pool when its PooledConnection handle is
 * destroyed, so the scopes, pop_back() and reset() calls below decide when a return happens. Tests
 * of waiting fill the pool first and then watch waiting_borrowers(), while the test of idle time
 * and age moves a ManualClock instead of sleeping. The remaining tests look at the connections
 * themselves: their settings, and a transaction left open by a borrower.
 */
#include "src/documents/connection_pool.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/platform/clock.h"
#include "tests/support/temp_folder.h"

namespace zorvane::documents {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ConnectionPool> open_pool(const zorvane::testing::TempFolder& folder,
                                          PoolOptions options) {
    auto pool = ConnectionPool::open(folder / "pool.db", ConnectionOptions{}, std::move(options));
    EXPECT_TRUE(pool.has_value()) << pool.error().message;
    return *pool;
}

// With a maximum of one, a second borrower has to meet either the same connection or its
// replacement, which is what the tests on order, retirement and rollback rely on.
PoolOptions one_connection() {
    PoolOptions options;
    options.max_connections = 1;
    return options;
}

// Borrows the default maximum of connections.
std::vector<PooledConnection> borrow_five(ConnectionPool& pool) {
    std::vector<PooledConnection> held;
    // Five has to equal the default max_connections: with a higher default the next borrower would
    // get a connection at once instead of waiting.
    for (int index = 0; index < 5; ++index) {
        held.push_back(std::move(pool.acquire().value()));
    }
    return held;
}

// Waits (briefly polling) until the pool has `count` borrowers in line.
void wait_for_line(const ConnectionPool& pool, std::size_t count) {
    // Call this only once enough borrowers have been started and while none of them can be served,
    // because the loop ends on nothing but the count.
    while (pool.waiting_borrowers() < count) {
        std::this_thread::sleep_for(1ms);
    }
}

TEST(ConnectionPool, OpensOneConnectionAtStartAndReusesIt) {
    zorvane::testing::TempFolder folder;
    auto pool = open_pool(folder, {});
    EXPECT_EQ(pool->open_connections(), 1u);
    // The handle dies at the end of each round, so the next round finds that connection idle and
    // no second one is opened.
    for (int round = 0; round < 3; ++round) {
        auto connection = pool->acquire();
        ASSERT_TRUE(connection.has_value());
    }
    EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(ConnectionPool, EveryConnectionHasTheDatabaseSettings) {
    zorvane::testing::TempFolder folder;
    auto pool = open_pool(folder, {});
    // Holding the handles makes the three rounds check three different connections, the one opened
    // at the start and two opened on demand.
    std::vector<PooledConnection> held;
    for (int index = 0; index < 3; ++index) {
        auto connection = pool->acquire();
        ASSERT_TRUE(connection.has_value());
        for (const auto& [pragma, expected] :
             {std::pair<const char*, const char*>{"PRAGMA journal_mode", "wal"},
              {"PRAGMA foreign_keys", "1"},
              {"PRAGMA busy_timeout", "5000"}}) {
            auto statement = (*connection)->prepare(pragma);
            ASSERT_TRUE(statement->step().value());
            auto text = statement->row().first_text();
            const auto value =
                text ? *text : std::to_string(statement->row().first_integer().value());
            EXPECT_EQ(value, expected) << pragma;
        }
        held.push_back(std::move(*connection));
    }
}

TEST(ConnectionPool, TheBorrowerPastTheMaximumWaitsForAReturnOrTimesOut) {
    zorvane::testing::TempFolder folder;
    PoolOptions options;
    options.acquire_timeout = 200ms;
    auto pool = open_pool(folder, options);
    auto held = borrow_five(*pool);

    const auto started = std::chrono::steady_clock::now();
    const auto timed_out = pool->acquire();
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().kind, DbErrorKind::PoolTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    // A borrower that timed out must also have left the line, or it would still be counted here.
    EXPECT_EQ(pool->waiting_borrowers(), 0u);

    // A sixth borrower that is still waiting when a connection comes back gets it.
    PoolOptions patient;
    // Long enough that the waiting thread is served by the return below and not ended by its own
    // timeout.
    patient.acquire_timeout = 30s;
    auto patient_pool = open_pool(folder, patient);
    auto patient_held = borrow_five(*patient_pool);
    std::jthread sixth([&] { EXPECT_TRUE(patient_pool->acquire().has_value()); });
    // Without this wait the connection could come back before the sixth borrower asks, and no
    // waiting would be tested.
    wait_for_line(*patient_pool, 1);
    patient_held.pop_back();
    sixth.join();
    EXPECT_EQ(patient_pool->open_connections(), 5u);
}

TEST(ConnectionPool, WaitingBorrowersAreServedInArrivalOrder) {
    zorvane::testing::TempFolder folder;
    auto pool = open_pool(folder, one_connection());
    // The optional lets the test give the only connection back at a chosen moment, with reset().
    auto held = std::optional<PooledConnection>(std::move(pool->acquire().value()));

    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::jthread> borrowers;
    for (int index = 0; index < 4; ++index) {
        borrowers.emplace_back([&, index] {
            auto connection = pool->acquire();
            ASSERT_TRUE(connection.has_value());
            // The connection is declared before the lock and so outlives it: the index is recorded
            // before the next borrower can be served.
            std::lock_guard lock(order_mutex);
            order.push_back(index);
        });
        // Thread 0 must be in line before thread 1 starts, and so on up to a line of four, which
        // fixes the arrival order.
        wait_for_line(*pool, static_cast<std::size_t>(index) + 1);
    }
    held.reset();
    // Clearing the vector joins the threads, so order is complete before it is read.
    borrowers.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// A temporary table lives only as long as its connection: it tells a reused connection
// from a new one.
bool carries_marker(Connection& connection) {
    auto statement =
        connection.prepare("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'marker'");
    return statement->step().value() && statement->row().first_integer().value() == 1;
}

void mark(Connection& connection) {
    ASSERT_TRUE(connection.execute("CREATE TEMP TABLE marker (x)").has_value());
}

TEST(ConnectionPool, IdleAndOldConnectionsAreClosedInsteadOfReused) {
    zorvane::testing::TempFolder folder;
    platform::ManualClock clock;
    auto options = one_connection();
    options.clock = &clock;
    auto pool = open_pool(folder, options);
    // The temporary handle is gone at the end of the statement, so the connection is idle from
    // this clock reading on.
    mark(*pool->acquire().value());

    // 599 seconds is one short of the idle limit. The borrow that follows restarts the idle time,
    // so the next 600 seconds count from there; the connection is then 1199 seconds old, which
    // leaves idleness as the reason for closing it.
    clock.advance(std::chrono::seconds(9 * 60 + 59));
    EXPECT_TRUE(carries_marker(*pool->acquire().value()));
    // Ten minutes idle: closed, and the borrower gets a new connection.
    clock.advance(std::chrono::seconds(10 * 60));
    {
        auto connection = pool->acquire().value();
        EXPECT_FALSE(carries_marker(*connection));
        mark(*connection);
    }
    // Kept busy, a connection still retires after thirty minutes of life.
    for (int minute = 1; minute < 30; ++minute) {
        // Steps of 60 seconds stay far below the idle limit. After 29 of them the connection is
        // 1740 seconds old and still reused; the step after the loop makes it 1800.
        clock.advance(std::chrono::seconds(60));
        EXPECT_TRUE(carries_marker(*pool->acquire().value())) << minute;
    }
    clock.advance(std::chrono::seconds(60));
    EXPECT_FALSE(carries_marker(*pool->acquire().value()));
    EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(ConnectionPool, AConnectionGivenBackInsideATransactionIsRolledBack) {
    zorvane::testing::TempFolder folder;
    auto pool = open_pool(folder, one_connection());
    {
        auto connection = pool->acquire().value();
        // Created before BEGIN, the table is committed by itself and survives the rollback, so the
        // count below has a table to read.
        ASSERT_TRUE(connection->execute("CREATE TABLE t (x)").has_value());
        ASSERT_TRUE(connection->execute("BEGIN").has_value());
        ASSERT_TRUE(connection->execute("INSERT INTO t VALUES (1)").has_value());
    }
    auto connection = pool->acquire().value();
    EXPECT_FALSE(connection->in_transaction());
    auto count = connection->prepare("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(count->step().value());
    EXPECT_EQ(count->row().first_integer().value(), 0);
}

TEST(ConnectionPool, OpeningFailsWhenTheFileCannotBeCreated) {
    zorvane::testing::TempFolder folder;
    // SQLite creates a missing database file but not a missing folder, so this path cannot be
    // opened.
    const auto pool =
        ConnectionPool::open(folder / "no-such-folder" / "pool.db", ConnectionOptions{});
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error().kind, DbErrorKind::Open);
}

}  // namespace
}  // namespace zorvane::documents
