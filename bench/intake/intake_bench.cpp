// Storing documents: 1,000 new documents of 200 KB into an empty store, then the same
// 1,000 again as duplicates. In the same run it times what a store cannot do without
// (hashing the bytes, one flushed atomic write of them) and the three parts of a store on
// their own (hash, blob write, row insert), and reports:
//   store_ms          per new document
//   floor_ms          hashing plus one flushed atomic write of the same bytes
//   store_vs_floor    store_ms / floor_ms (target: at most 2)
//   duplicate_ms      per duplicate
//   duplicate_extra_ms  duplicate_ms minus the hash (target: under 0.5)
//   share_hash, share_blob, share_insert  each part's share of store_ms (the parts timed
//                     one by one, in the store's order, into a second company)
//   share_rest        the folder check, the lookup and the log line together
// The data folder is created under $TMPDIR (default /tmp): run it on the disk whose flush
// cost matters.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "src/applog/app_log.h"
#include "bench/support/bench_folder.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/documents_db.h"
#include "src/documents/now_utc_iso.h"
#include "src/intake/store_document.h"
#include "src/util/atomic_file.h"
#include "src/util/random_id.h"

namespace zorvane::intake {
namespace {

constexpr int document_count = 1000;
constexpr std::size_t document_bytes = 200 * 1024;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::filesystem::path fresh_folder() {
    return bench::fresh_bench_folder("zorvane-intake-bench");
}

std::vector<std::string> make_documents() {
    std::vector<std::string> documents;
    documents.reserve(document_count);
    for (int index = 0; index < document_count; ++index) {
        // Random bytes, so no two documents share a blob.
        documents.push_back("%PDF-1.7\n" + util::secure_random_bytes(document_bytes - 9));
    }
    return documents;
}

void StoreDocuments(benchmark::State& state) {
    const auto documents = make_documents();
    for (auto _ : state) {
        const auto folder = fresh_folder();
        auto opened = documents::init_documents_db(folder / "data");
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            return;
        }
        auto& documents_state = **opened;
        applog::AppLog log;
        applog::init_applog(log, folder / "data" / "logs", "bench");
        const DocumentStore store{documents_state, folder / "data", log};

        // What a new document cannot cost less than: its hash and one flushed write.
        auto start = Clock::now();
        for (const auto& bytes : documents) {
            benchmark::DoNotOptimize(documents::sha256_hex(bytes));
        }
        const double hash_ms = ms_since(start) / document_count;
        std::filesystem::create_directories(folder / "plain");
        start = Clock::now();
        for (int index = 0; index < document_count; ++index) {
            auto written = util::write_file_atomically(folder / "plain" / std::to_string(index),
                                                       documents[index]);
            benchmark::DoNotOptimize(written);
        }
        const double atomic_write_ms = ms_since(start) / document_count;

        start = Clock::now();
        for (const auto& bytes : documents) {
            auto stored = store_document(store, {.bytes = bytes,
                                                 .company = "ACME",
                                                 .filename = "bill.pdf",
                                                 .source = "upload",
                                                 .media_type = std::nullopt});
            if (!stored) {
                state.SkipWithError(stored.error().c_str());
                return;
            }
        }
        const double store_ms = ms_since(start) / document_count;

        start = Clock::now();
        for (const auto& bytes : documents) {
            benchmark::DoNotOptimize(store_document(store, {.bytes = bytes,
                                                            .company = "ACME",
                                                            .filename = "again.pdf",
                                                            .source = "upload",
                                                            .media_type = std::nullopt}));
        }
        const double duplicate_ms = ms_since(start) / document_count;

        // The parts of a store one by one, in its order, into a second folder and company.
        const auto parts_folder = folder / "parts";
        double folders_ms = 0;
        double lookup_ms = 0;
        double blob_ms = 0;
        double insert_ms = 0;
        double log_ms = 0;
        for (const auto& bytes : documents) {
            start = Clock::now();
            benchmark::DoNotOptimize(documents::ensure_blob_dirs(parts_folder));
            folders_ms += ms_since(start);
            const auto key = documents::sha256_hex(bytes);
            start = Clock::now();
            benchmark::DoNotOptimize(
                documents::find_document_by_sha(*documents_state.pool, "Parts", key));
            lookup_ms += ms_since(start);
            start = Clock::now();
            benchmark::DoNotOptimize(documents::write_blob(parts_folder, key, bytes));
            blob_ms += ms_since(start);
            const auto now = documents::now_utc_iso();
            start = Clock::now();
            benchmark::DoNotOptimize(documents::insert_document_row(
                *documents_state.pool, {.id = util::new_uuid_v4(),
                                        .company = "Parts",
                                        .sha256 = key,
                                        .filename = "bill.pdf",
                                        .media_type = "application/pdf",
                                        .byte_size = bytes.size(),
                                        .status = "pending",
                                        .source = "upload",
                                        .created_at = now,
                                        .updated_at = now}));
            insert_ms += ms_since(start);
            start = Clock::now();
            log.append(applog::app_log_file, "info", "documents", "document stored",
                       nlohmann::json{{"documentId", key}, {"bytes", bytes.size()}});
            log_ms += ms_since(start);
        }
        const double parts_ms =
            (folders_ms + lookup_ms + blob_ms + insert_ms + log_ms) / document_count;
        blob_ms /= document_count;
        insert_ms /= document_count;

        const double floor_ms = hash_ms + atomic_write_ms;
        state.counters["store_ms"] = store_ms;
        state.counters["floor_ms"] = floor_ms;
        state.counters["store_vs_floor"] = store_ms / floor_ms;
        state.counters["duplicate_ms"] = duplicate_ms;
        state.counters["duplicate_extra_ms"] = duplicate_ms - hash_ms;
        state.counters["hash_ms"] = hash_ms;
        state.counters["share_hash"] = hash_ms / store_ms;
        state.counters["share_blob"] = blob_ms / store_ms;
        state.counters["share_insert"] = insert_ms / store_ms;
        state.counters["share_rest"] = (parts_ms - blob_ms - insert_ms) / store_ms;

        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}
BENCHMARK(StoreDocuments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvane::intake
