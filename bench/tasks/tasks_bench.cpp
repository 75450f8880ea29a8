// The task queue at 20,000 tasks with details of about 2 KB: listing one company's tasks
// as the command answers them (wake-up, query, reading every detail, writing the reply),
// and the history of a task with 5,000 events. Run with --benchmark_repetitions=N to get
// medians.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_database.h"
#include "records/reply_encoders.h"
#include "src/documents/now_utc_iso.h"
#include "src/tasks/task_event_store.h"
#include "src/tasks/task_store.h"

namespace zorvane::tasks {
namespace {

constexpr int task_count = 20'000;
constexpr int event_count = 5'000;
constexpr const char* statuses[] = {"open", "done", "dismissed", "snoozed"};

// About 2 KB of detail, shaped like a bill's: lines, amounts, a note and earlier documents.
std::string make_detail(int index) {
    std::string detail = R"({"billNumber":"INV-)" + std::to_string(index) +
                         R"(","lines":[)";
    for (int line = 0; line < 14; ++line) {
        if (line > 0) {
            detail += ',';
        }
        detail += R"({"ledger":"Office Supplies and Stationery )" + std::to_string(line) +
                  R"(","amount":)" + std::to_string(1000 + line * 37 + index % 100) +
                  R"(.25,"gstRate":18,"hsn":"4820"})";
    }
    detail += R"(],"note":")" + std::string(640, 'n') +
              R"(","priorDocumentIds":["0b6f5a44-3c2e-4f55-9d7e-1f0a2b3c4d5e"],"supplier":"Sharma Traders"})";
    return detail;
}

struct Fixture {
    bench::BenchDatabase database;
    std::size_t detail_bytes = 0;

    Fixture() { fill(); }

    // Companies are "Company 0" to "Company 9", 2,000 tasks each, in every status.
    void fill() {
        auto connection = database.pool().acquire().value();
        auto transaction = documents::Transaction::begin(*connection,
                                                         documents::TransactionMode::Immediate)
                               .value();
        auto insert = connection
                          ->prepare(
                              "INSERT INTO tasks (id, company, type, status, title, dedupe_key, "
                              "detail_json, snooze_until, created_at, updated_at) VALUES (?, ?, "
                              "'missing_bill', ?, ?, ?, ?, ?, ?, ?)")
                          .value();
        for (int index = 0; index < task_count; ++index) {
            const auto id = "task-" + std::to_string(index);
            const auto company = "Company " + std::to_string(index % 10);
            const auto status = statuses[index % 4];
            const auto detail = make_detail(index);
            detail_bytes = detail.size();
            const auto updated = documents::utc_iso(std::chrono::system_clock::time_point(
                std::chrono::seconds(1'780'000'000 - std::int64_t{index} * 60)));
            // Snoozed far ahead, so the wake-up finds work to consider but nothing to open.
            const documents::BindValue snooze =
                status == std::string_view("snoozed") ? documents::BindValue("2099-01-01T00:00:00.000Z")
                                                      : nullptr;
            (void)insert.bind_all({id, company, status, "Bill " + id, "key-" + id, detail, snooze,
                                   updated, updated});
            check(insert.run());
        }
        auto insert_event =
            connection
                ->prepare(
                    "INSERT INTO task_events (id, task_id, at, kind, actor, summary, data_json) "
                    "VALUES (?, 'task-7', ?, 'note', 'agent', 'Looked at the bill', "
                    "'{\"step\":1}')")
                .value();
        for (int index = 0; index < event_count; ++index) {
            const auto at = documents::utc_iso(std::chrono::system_clock::time_point(
                std::chrono::seconds(1'780'000'000 + std::int64_t{index})));
            (void)insert_event.bind_all({"event-" + std::to_string(index), at});
            check(insert_event.run());
        }
        check(transaction.commit());
        check(connection->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    static void check(const std::expected<void, documents::DbError>& result) {
        bench::BenchDatabase::check(result);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// What task_list does: wake-up, query, every task read and written into the reply as
// its turn comes.
std::size_t write_task_list(documents::ConnectionPool& pool, const TaskListFilter& filter,
                            std::string& reply) {
    std::size_t rows = 0;
    reply = "[";
    auto listed = visit_tasks(pool, filter, documents::now_utc_iso(), [&](const TaskRecord& task) {
        if (rows++ > 0) {
            reply += ',';
        }
        records::write_record(reply, task);
    });
    if (!listed) {
        std::fprintf(stderr, "listing failed: %s\n", listed.error().message.c_str());
        std::abort();
    }
    reply += ']';
    return rows;
}

void list_company(benchmark::State& state, const std::string& company) {
    auto& pool = fixture().database.pool();
    std::size_t rows = 0;
    std::string reply;
    for (auto _ : state) {
        rows = write_task_list(pool, {.company = company}, reply);
        benchmark::DoNotOptimize(reply);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["reply_KiB"] = static_cast<double>(reply.size()) / 1024.0;
    state.counters["detail_bytes"] = static_cast<double>(fixture().detail_bytes);
}

// 20,000 tasks over ten companies: one company's 2,000.
void BM_TaskListOneCompany(benchmark::State& state) {
    list_company(state, "Company 3");
}
BENCHMARK(BM_TaskListOneCompany)->Unit(benchmark::kMillisecond);

// A company without tasks in the same store: the cost of the wake-up and the query alone.
void BM_TaskListEmptyCompany(benchmark::State& state) {
    list_company(state, "Company without tasks");
}
BENCHMARK(BM_TaskListEmptyCompany)->Unit(benchmark::kMillisecond);

// Every one of the 20,000 tasks at once (task_list without company).
void BM_TaskListEverything(benchmark::State& state) {
    auto& pool = fixture().database.pool();
    std::size_t rows = 0;
    std::string reply;
    for (auto _ : state) {
        rows = write_task_list(pool, {}, reply);
        benchmark::DoNotOptimize(reply);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TaskListEverything)->Unit(benchmark::kMillisecond);

void BM_TaskEventsOfALongHistory(benchmark::State& state) {
    auto& pool = fixture().database.pool();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto events = list_task_events(pool, "task-7");
        const auto reply = records::encode_reply(events.value());
        rows = events->size();
        benchmark::DoNotOptimize(reply);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TaskEventsOfALongHistory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvane::tasks
