// Syncing the statement extracts folder: 200 new statement files into a company that
// already holds 20,000 documents. Each file is read, matched by name against the
// company's documents (listed once per sync), stored as a CSV document and mapped.
// Reports the whole sync's time; target under 2 s.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_database.h"
#include "src/applog/app_log.h"
#include "src/documents/pool_statements.h"
#include "src/statements/statement_documents.h"

namespace zorvane::statements {
namespace {

constexpr int company_documents = 20'000;
constexpr int new_files = 200;

void add_company_documents(bench::BenchDatabase& database) {
    auto connection = database.pool().acquire();
    if (!connection) {
        std::abort();
    }
    auto transaction = documents::Transaction::begin(**connection);
    if (!transaction) {
        std::abort();
    }
    for (int index = 0; index < company_documents; ++index) {
        const auto id = "doc-" + std::to_string(index);
        const auto name = "Invoice " + std::to_string(index) + ".pdf";
        char sha[65];
        std::snprintf(sha, sizeof sha, "%064d", index);
        const auto ran = documents::run_statement(
            **connection,
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES (?, 'ACME', ?, ?, 'application/pdf', 1000, "
            "'ready', 'upload', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')",
            {id, std::string_view(sha), name});
        if (!ran) {
            std::abort();
        }
    }
    if (!transaction->commit()) {
        std::abort();
    }
}

void BM_SyncStatementExtracts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Made and removed outside the timed part: only the sync is measured.
        auto owned = std::make_unique<bench::BenchDatabase>();
        auto& database = *owned;
        add_company_documents(database);
        const auto folder = database.folder() / "statement-extracts";
        std::filesystem::create_directories(folder);
        for (int index = 0; index < new_files; ++index) {
            std::ofstream(folder / ("Bank statement " + std::to_string(index) + "-1718000000.csv"))
                << "date,narration,amount,direction\n01-04-2024,Rent " << index << ",1200,dr\n"
                << "02-04-2024,Salary,50000,cr\n";
        }
        auto log = std::make_unique<applog::AppLog>();
        const intake::DocumentStore store{database.state(), database.folder(), *log};
        state.ResumeTiming();

        const auto synced = sync_statement_extracts(store, "ACME");

        state.PauseTiming();
        if (!synced || synced->size() != new_files) {
            state.SkipWithError(synced ? "not every file was saved" : synced.error().c_str());
        }
        log.reset();
        owned.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncStatementExtracts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvane::statements
