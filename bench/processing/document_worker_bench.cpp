// The document worker on 200 stored documents at a time, the platform double (in this
// process) answering every model request at once: documents per second, and the time per
// document of everything but the model (wall and processor time of this process, the
// double's little share included) and, for PDFs, of the PDF helper processes.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/bench_app.h"
#include "src/auth/stored_session.h"
#include "src/documents/blob_store.h"
#include "src/documents/pool_statements.h"
#include "src/app/app_context.h"
#include "src/processing/document_worker.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/double_session.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pdf_writer.h"

namespace {

using namespace zorvane;
using namespace std::chrono_literals;

constexpr int document_count = 200;

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// RUSAGE_SELF covers all threads of this process. RUSAGE_CHILDREN covers only children that have
// ended and been waited for, so a helper's time shows up once it is reaped. Both figures only
// grow, so callers take differences.
double processor_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// The number goes into every line, so no two documents have the same text. Each page has 12 lines,
// 14 points apart, from y = 800 down to 646.
std::string two_page_pdf(int number) {
    std::vector<testing::PdfPageSpec> pages(2);
    for (std::size_t page = 0; page < pages.size(); ++page) {
        for (int line = 0; line < 12; ++line) {
            pages[page].runs.push_back({"Document " + std::to_string(number) + " page " +
                                            std::to_string(page + 1) + " line " +
                                            std::to_string(line + 1) + " goods delivered",
                                        50, 800.0f - 14.0f * static_cast<float>(line), 10});
        }
    }
    return testing::pdf_of_pages(std::move(pages));
}

// Stores the documents once, then sets them all back to pending for each run and waits until the
// worker has settled every one. The rows go in as 'ready', so nothing is pending before the first
// run.
void run_worker(benchmark::State& state, bool pdfs) {
    testing::TempFolder data;
    auto platform = fakes::FakePlatform::start();
    if (!platform) {
        state.SkipWithError("the platform double did not start");
        return;
    }
    const auto app = bench::set_up_bench_app(data.path(), ZORVANE_PDF_HELPER);
    if (!app) {
        state.SkipWithError("set-up failed");
        return;
    }
    app::AppContext& context = app->context;
    (void)auth::save_stored_session(
        {context.auth, data.path()},
        testing::session_from_double(**platform, context.auth.wall_clock_ms() + 3'600'000));

    auto& pool = *context.documents->pool;
    for (int index = 0; index < document_count; ++index) {
        const std::string id = "doc-" + std::to_string(index);
        // The image bytes are only filler, one byte longer for each document, so no two are alike.
        const std::string bytes = pdfs ? two_page_pdf(index) : std::string(4096 + index, 'p');
        // 64 hex digits and the closing null. The value is index + 1 padded with zeros, not a
        // digest of the bytes; the blob and its row must carry the same one.
        char sha[65];
        std::snprintf(sha, sizeof sha, "%064x", index + 1);
        (void)documents::write_blob(data.path(), sha, bytes);
        (void)documents::run_statement(
            pool,
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES (?, 'Acme Ltd', ?, ?, ?, ?, 'ready', 'upload', "
            "'2024-03-05T07:08:09Z', '2024-03-05T07:08:09Z')",
            {id, std::string_view(sha), id, pdfs ? "application/pdf" : "image/png",
             static_cast<std::int64_t>(bytes.size())});
    }
    // With pass_wait at an hour, it is the notify in the loop below that gets the worker going.
    processing::DocumentWorker worker(app::document_processing(context), {.pass_wait = 1h});
    double wall = 0;
    double ours = 0;
    double helpers = 0;
    for (auto _ : state) {
        (void)documents::run_statement(pool, "UPDATE documents SET status = 'pending', attempts = 0", {});
        // The starting figures are taken after the reset to pending, so the counters leave that
        // statement out, while the benchmark's own time includes it.
        const double ours_before = processor_seconds(RUSAGE_SELF);
        const double helpers_before = processor_seconds(RUSAGE_CHILDREN);
        const auto started = std::chrono::steady_clock::now();
        // The notify is repeated on each round, so one that comes while the worker is not waiting
        // is made good 2 ms later. Failed documents count as settled too, or one failure would
        // keep the loop waiting; they are looked for after the runs. The polling's own processor
        // time falls into "ours".
        while (true) {
            context.documents->document_queue_notify->notify_one();
            const auto ready = documents::count(
                pool, "SELECT COUNT(*) FROM documents WHERE status IN ('ready', 'failed')", {});
            if (ready && *ready == document_count) {
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ours += processor_seconds(RUSAGE_SELF) - ours_before;
        helpers += processor_seconds(RUSAGE_CHILDREN) - helpers_before;
    }
    const auto failed = documents::count(pool, "SELECT COUNT(*) FROM documents WHERE status = 'failed'", {});
    if (!failed || *failed != 0) {
        state.SkipWithError("some documents failed");
        return;
    }
    // Two runs make 400 documents: 4 s of wall time would give 100 documents per second and 10 ms
    // per document.
    const double documents_done = static_cast<double>(state.iterations()) * document_count;
    state.counters["documents_per_second"] = documents_done / wall;
    state.counters["wall_ms_per_document"] = 1000 * wall / documents_done;
    state.counters["our_cpu_ms_per_document"] = 1000 * ours / documents_done;
    if (pdfs) {
        state.counters["helper_cpu_ms_per_document"] = 1000 * helpers / documents_done;
        state.counters["helper_share_of_cpu"] = helpers / (helpers + ours);
    }
}

void BM_WorkerOn200Images(benchmark::State& state) { run_worker(state, false); }
// The work happens on other threads and in helper processes while this thread mostly sleeps, so
// its processor time would say little; hence real time.
BENCHMARK(BM_WorkerOn200Images)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_WorkerOn200TwoPagePdfs(benchmark::State& state) { run_worker(state, true); }
BENCHMARK(BM_WorkerOn200TwoPagePdfs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
