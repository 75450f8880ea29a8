// `pdf_parse_preview` on a generated 200-page bank statement, run as `zorvane call` runs it
// (the command table, the dispatcher, the file read and the three helper jobs): the time
// per page of the three steps together, and each step's share from the record's durations.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/support/bench_app.h"
#include "src/app/app_context.h"
#include "src/app/call_command.h"
#include "tests/support/file_text.h"
#include "tests/support/synthetic_statement.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pdf_writer.h"

namespace {

using namespace zorvane;

// Generates a bank statement PDF, writes it to a temporary folder and passes its path as JSON
// arguments to call_command once per iteration. Each reply is parsed and checked, and its three
// step durations are added to running sums, which become averages and shares after the loop.
// page_count sets the generated length, the page count expected in the reply and the per-page
// divisor, so the three stay in step.
constexpr std::uint32_t page_count = 200;

std::string statement_pdf() {
    std::vector<testing::PdfPageSpec> pages;
    for (std::uint32_t page = 1; page <= page_count; ++page) {
        testing::PdfPageSpec spec;
        for (const auto& item : testing::synthetic_statement_page(
                 {.page = page, .rows = 48, .seed = page, .opening = page == 1, .totals = page == page_count})) {
            // The generator's pages run below the bottom for 48 rows; lift them onto the page.
            spec.runs.push_back({item.text, item.x, item.y + 200.0f, item.font_size});
        }
        // The runs above were moved up by 200, so one generated at y = 800 lands at 1000, which a
        // height of 1100 still holds.
        spec.height = 1100;
        pages.push_back(std::move(spec));
    }
    return testing::pdf_of_pages(std::move(pages));
}

void BM_PdfParsePreviewOfA200PageStatement(benchmark::State& state) {
    // Both folders are declared before app, so they are destroyed after it.
    testing::TempFolder data;
    testing::TempFolder files;
    const std::string pdf = statement_pdf();
    const auto path = files.path() / "statement.pdf";
    testing::write_file(path, pdf);
    const auto app = bench::set_up_bench_app(data.path(), ZORVANE_PDF_HELPER);
    if (!app) {
        state.SkipWithError("set-up failed");
        return;
    }
    app::AppContext& context = app->context;
    const std::string arguments = nlohmann::json{{"path", path.string()}}.dump();
    double markdown_ms = 0;
    double layout_ms = 0;
    double current_ms = 0;
    for (auto _ : state) {
        const auto reply = app::call_command(context, "pdf_parse_preview", arguments);
        if (!reply) {
            state.SkipWithError(reply.error().c_str());
            return;
        }
        // Parsing and checking happen inside the timed loop, so they add to the benchmark's own
        // time but not to the counters, which use only the durations in the reply.
        const auto preview = nlohmann::json::parse(*reply);
        if (!preview["errors"].empty() || preview["pageCount"] != page_count) {
            state.SkipWithError(("unexpected preview: " + preview["errors"].dump()).c_str());
            return;
        }
        markdown_ms += preview["markdownMs"].get<double>();
        layout_ms += preview["layoutMs"].get<double>();
        current_ms += preview["currentMs"].get<double>();
    }
    const double runs = static_cast<double>(state.iterations());
    const double total = markdown_ms + layout_ms + current_ms;
    state.counters["pdf_bytes"] = static_cast<double>(pdf.size());
    // With sums of 6000 ms over 3 iterations this gives 6000 / 3 / 200 = 10 ms per page.
    state.counters["ms_per_page"] = total / runs / page_count;
    // Sums of 300, 600 and 100 ms give shares of 0.3, 0.6 and 0.1; a zero total gives 0 instead of
    // dividing by zero.
    state.counters["analyser_share"] = total > 0 ? markdown_ms / total : 0;
    state.counters["layout_share"] = total > 0 ? layout_ms / total : 0;
    state.counters["plain_share"] = total > 0 ? current_ms / total : 0;
    state.counters["analyser_ms"] = markdown_ms / runs;
    state.counters["layout_ms"] = layout_ms / runs;
    state.counters["plain_ms"] = current_ms / runs;
}
BENCHMARK(BM_PdfParsePreviewOfA200PageStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
