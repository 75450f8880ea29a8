// The request log's size trim over a log of 400 MiB in 100,000 rows, while another thread
// keeps upserting tasks in the same database, as the task commands and the document
// worker do while the upload loop trims. Reports the trim's time, the rows and bytes it
// deleted, and the longest single task upsert seen during it (the trim deletes in short
// chunks so that this stays far below the 5 s busy time-out; the aim is under 1 s).
// Each iteration puts the deleted rows back first, untimed. Run with
// --benchmark_repetitions=N to get medians.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/bench_database.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/request_log/request_log_store.h"
#include "src/tally/tally_request_log_entry.h"
#include "src/tasks/task_changes.h"

namespace zorvane::request_log {
namespace {

constexpr int row_count = 100'000;
// Each stored entry is about 4 KiB: 100,000 of them make the 400 MiB the trim cuts to 300.
constexpr std::size_t answer_bytes = 3'430;
constexpr std::int64_t first_finished_ms = 1'800'000'000'000;

std::string entry_id(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

std::string company_of(int index) {
    return "Company " + std::to_string(index % 10);
}

// A stored entry shaped like a real one: an export request and an answer of ledgers.
std::string entry_json(int index) {
    tally::TallyRequestLogEntry entry;
    entry.id = entry_id(index);
    entry.operation = "masters";
    entry.call = "get_ledgers";
    entry.company = company_of(index);
    entry.target = "localhost:9000";
    entry.request_kind = "Export Collection";
    entry.request_xml =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>"
        "Collection</TYPE><ID>Ledgers</ID></HEADER></ENVELOPE>";
    entry.outcome = "ok";
    std::string answer = "<ENVELOPE>";
    while (answer.size() < answer_bytes) {
        answer += "<LEDGER NAME=\"Sharma Traders " + std::to_string(answer.size()) +
                  "\"><PARENT>Sundry Creditors</PARENT></LEDGER>";
    }
    answer += "</ENVELOPE>";
    entry.response_bytes = static_cast<std::int64_t>(answer.size() * 2);
    entry.response_excerpt = std::move(answer);
    entry.finished_at_ms = first_finished_ms + index;
    entry.queued_at_ms = entry.finished_at_ms - 40;
    entry.started_at_ms = entry.finished_at_ms - 30;
    entry.duration_ms = 30;
    entry.timeout_ms = 30'000;
    entry.app_version = "0.1.0";
    return tally::serialize_tally_request_log_entry(entry);
}

struct Fixture {
    bench::BenchDatabase database;

    Fixture() { put_back(); }

    // Stores the rows the trim deleted (all of them the first time), in one transaction.
    // The trim deletes the oldest rows, so the missing ones are the first indexes.
    void put_back() {
        auto kept = documents::count(database.pool(), "SELECT COUNT(*) FROM tally_requests", {});
        check(kept);
        const int missing = row_count - static_cast<int>(*kept);
        auto connection = database.pool().acquire().value();
        auto transaction =
            documents::Transaction::begin(*connection, documents::TransactionMode::Immediate)
                .value();
        for (int index = 0; index < missing; ++index) {
            const auto id = entry_id(index);
            const auto company = company_of(index);
            const auto json = entry_json(index);
            // Half of them uploaded: the trim treats both alike.
            const auto stored = documents::run_statement(
                *connection,
                "INSERT INTO tally_requests (id, company, finished_at_ms, entry_json, "
                "uploaded) VALUES (?, ?, ?, ?, ?)",
                {std::string_view(id), std::string_view(company), first_finished_ms + index,
                 std::string_view(json), std::int64_t{index % 2}});
            check(stored);
        }
        check(transaction.commit());
        check(connection->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    [[nodiscard]] std::int64_t stored_bytes() {
        auto bytes = documents::count(
            database.pool(), "SELECT SUM(length(CAST(entry_json AS BLOB))) FROM tally_requests",
            {});
        check(bytes);
        return *bytes;
    }

    template <typename T>
    static void check(const std::expected<T, documents::DbError>& result) {
        if (!result) {
            std::fprintf(stderr, "benchmark set-up failed: %s\n", result.error().message.c_str());
            std::abort();
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Upserts tasks one after another until told to stop; answers the longest single upsert.
class TaskWriter {
  public:
    explicit TaskWriter(documents::ConnectionPool& pool)
        : thread_([this, &pool](std::stop_token stop) { run(pool, stop); }) {}

    [[nodiscard]] std::chrono::duration<double, std::milli> stop() {
        thread_.request_stop();
        thread_.join();
        return longest_;
    }
    [[nodiscard]] std::int64_t upserts() const { return upserts_; }

  private:
    void run(documents::ConnectionPool& pool, std::stop_token stop) {
        for (int index = 0; !stop.stop_requested(); ++index) {
            tasks::TaskUpsertInput input;
            input.company = "Company 3";
            input.type = "missing_bill";
            input.title = "Bill " + std::to_string(index);
            input.dedupe_key = "key-" + std::to_string(index % 50);
            input.detail = {{"billNumber", "INV-" + std::to_string(index)}};
            const auto started = std::chrono::steady_clock::now();
            auto upserted = tasks::upsert_task(pool, input, documents::now_utc_iso());
            const auto took = std::chrono::steady_clock::now() - started;
            if (!upserted) {
                std::fprintf(stderr, "task upsert failed during the trim: %s\n",
                             upserted.error().message.c_str());
                std::abort();
            }
            longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(took));
            ++upserts_;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::chrono::duration<double, std::milli> longest_{0};
    std::int64_t upserts_ = 0;
    std::jthread thread_;
};

void BM_TrimFourHundredMiB(benchmark::State& state) {
    auto& log = fixture();
    std::int64_t deleted = 0;
    double before_mib = 0;
    double after_mib = 0;
    double longest_upsert_ms = 0;
    std::int64_t upserts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        log.put_back();
        before_mib = static_cast<double>(log.stored_bytes()) / 1048576.0;
        TaskWriter writer(log.database.pool());
        state.ResumeTiming();

        auto trimmed = trim_request_log(log.database.pool());

        state.PauseTiming();
        const auto longest = writer.stop();
        if (!trimmed) {
            std::fprintf(stderr, "trim failed: %s\n", trimmed.error().c_str());
            std::abort();
        }
        deleted = *trimmed;
        after_mib = static_cast<double>(log.stored_bytes()) / 1048576.0;
        longest_upsert_ms = std::max(longest_upsert_ms, longest.count());
        upserts += writer.upserts();
        state.ResumeTiming();
    }
    state.counters["rows_deleted"] = static_cast<double>(deleted);
    state.counters["MiB_before"] = before_mib;
    state.counters["MiB_after"] = after_mib;
    state.counters["longest_task_upsert_ms"] = longest_upsert_ms;
    state.counters["task_upserts"] = static_cast<double>(upserts);
}
BENCHMARK(BM_TrimFourHundredMiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zorvane::request_log
