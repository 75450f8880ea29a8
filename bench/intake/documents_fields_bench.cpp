// `documents_fields` over a company of 2,000 documents, each with its extracted fields, as
// the attach dialogs call it once per open: through the command runner (arguments read, one
// read of the rows, the reply written). Beside it, `document_list` of the same company, the
// read the dialogs made before it besides one `document_get` per document.
//
// Verdict: the command within 100 ms, its share of the attach dialog's 1 s from click to rows.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/support/bench_app.h"
#include "bench/support/bench_folder.h"
#include "bench/support/verdict.h"
#include "src/app/call_command.h"
#include "src/documents/pool_statements.h"

namespace {

using namespace zorvane;

// Must stay equal to the literal 2000 in the SQL of company(), since run() compares the size of
// each reply with it.
constexpr int document_count = 2000;

// The static is filled by the first call and shared by both benchmarks. run() calls this before
// its timing loop, so setup and inserts are not measured.
bench::BenchApp& company() {
    static const auto app = [] {
        auto made = bench::set_up_bench_app(bench::fresh_bench_folder("zorvane-fields"), "");
        if (!made) {
            std::abort();
        }
        auto& pool = *made->context.documents->pool;
        // The recursion stops after i = 2000, giving one row for each i from 1. Days go no higher
        // than 28, so every month gets a valid date: i = 27 gives 2024-04-28. The padded i keeps
        // each sha256 distinct.
        const auto filled = documents::run_statement(
            pool,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) SELECT printf('doc-%05d', i), 'ACME', "
            "printf('%064d', i), printf('Invoice %d from Supplier %d.pdf', i, i % 40), "
            "'application/pdf', 180000 + i, 'ready', 'email', "
            "printf('2024-%02d-%02dT10:00:00Z', 1 + i % 12, 1 + i % 28), "
            "'2024-12-01T00:00:00Z' FROM n",
            {});
        // Selects from documents, so it has to follow the insert above. The values derive from
        // byte_size, which is 180000 + i. As 180000 divides by 40, the vendor agrees with the file
        // name: i = 41 gives 180041, Supplier 1, INV-180041 and a total of 1800.41.
        const auto fields = documents::run_statement(
            pool,
            "INSERT INTO document_extractions (document_id, fields_json, confidence) SELECT id, "
            "json_object('documentType', 'invoice', 'vendorName', 'Supplier ' || (byte_size % 40), "
            "'invoiceNumber', 'INV-' || byte_size, 'documentDate', '2024-03-15', 'total', "
            "byte_size / 100.0, 'taxAmount', byte_size / 1000.0, 'gstin', '27AAAAA0000A1Z5', "
            "'lineItems', json_array(json_object('description', 'Steel rods', 'amount', 1000), "
            "json_object('description', 'Freight', 'amount', 180))), 0.9 FROM documents",
            {});
        if (!filled || !fields) {
            std::abort();
        }
        return made;
    }();
    return *app;
}

void run(benchmark::State& state, const char* command) {
    auto& app = company();
    // Setup inserts no links, so the unlinked filter is expected to keep all the documents.
    const std::string arguments = R"({"company":"ACME","filter":{"linked":false}})";
    for (auto _ : state) {
        const auto reply = app::call_command(app.context, command, arguments);
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(reply->data());
        // Parsing the reply to check it is the benchmark's own work, so the clock stops until the
        // check is done.
        state.PauseTiming();
        if (nlohmann::json::parse(*reply).size() != document_count) {
            state.SkipWithError("not every document was answered");
            return;
        }
        // Overwritten on each pass, so the last reply's size is the one reported.
        state.counters["reply_KiB"] = static_cast<double>(reply->size()) / 1024.0;
        state.ResumeTiming();
    }
}

void BM_DocumentsFields(benchmark::State& state) { run(state, "documents_fields"); }
BENCHMARK(BM_DocumentsFields)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DocumentList(benchmark::State& state) { run(state, "document_list"); }
BENCHMARK(BM_DocumentList)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_with_verdict(argc, argv, [](const bench::CollectingReporter& reporter) {
        // Starts as unmet, and stays so when a run has no times for BM_DocumentsFields, for
        // example when a filter leaves it out.
        bench::Verdict verdict{"documents_fields over 2,000 documents within 100 ms", "not measured",
                               false};
        if (const auto spread = bench::spread_of(reporter.times_ms("BM_DocumentsFields"))) {
            verdict.figure = bench::spread_text(*spread, " ms");
            // The median decides, limit included: 100.0 ms passes and 100.1 ms does not.
            verdict.met = spread->median <= 100;
        }
        return std::vector<bench::Verdict>{verdict};
    });
}
