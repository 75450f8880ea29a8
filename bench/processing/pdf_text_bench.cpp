// The PDF text sources through the helper process, side by side in one run with the same
// MuPDF extraction called in this process and with poppler's pdftotext: what the isolation
// costs. The helper as the program runs it (a warm helper that starts a fresh process per
// job) and, beside it, the helper program started for each job. Also the layout Markdown
// per page. The helpers' words are checked against MuPDF's in this process. The last lines
// are the verdicts: the warm helper at most 1.3x MuPDF in this process, and faster than
// pdftotext (with --benchmark_repetitions=N, repetition i of each against the other).
#include <cstdio>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench/support/verdict.h"

#include "src/pdf_worker/mupdf_document.h"
#include "src/processing/pdf_text_sources.h"
#include "tests/support/file_text.h"
#include "tests/support/synthetic_statement.h"
#include "tests/support/test_pdf_writer.h"

namespace {

using namespace zorvane;

constexpr std::size_t page_count = 100;

const std::string& statement_pdf() {
    static const std::string pdf = [] {
        std::vector<testing::PdfPageSpec> pages;
        for (std::uint32_t page = 1; page <= page_count; ++page) {
            testing::PdfPageSpec spec;
            for (const auto& item : testing::synthetic_statement_page(
                     {.page = page, .rows = 48, .seed = page, .opening = page == 1, .totals = false})) {
                // The generator's pages run below the bottom for 48 rows; lift them onto the page.
                spec.runs.push_back({item.text, item.x, item.y + 200.0f, item.font_size});
            }
            spec.height = 1100;
            pages.push_back(std::move(spec));
        }
        return testing::pdf_of_pages(std::move(pages));
    }();
    return pdf;
}

// As the program runs the helper: jobs start from its warm helper.
processing::PdfHelperSettings helper() {
    static processing::PdfHelperJobs jobs;
    return {ZORVANE_PDF_HELPER, {}, &jobs};
}

// The helper program started for each job.
processing::PdfHelperSettings helper_started_per_job() { return {ZORVANE_PDF_HELPER, {}}; }

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(std::move(word));
    }
    return words;
}

// MuPDF's words of the statement, read in this process once.
const std::vector<std::string>& in_process_words() {
    static const std::vector<std::string> words = [] {
        const std::string& pdf = statement_pdf();
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
        auto document = pdf_worker::MupdfDocument::open(bytes);
        return words_of(document->plain_text().value());
    }();
    return words;
}

// Processor time of this process and of the children it has waited for (the helpers' job
// processes), in milliseconds.
double processor_ms() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return total;
}

// What each iteration took of the processors, this process's and its helpers' together: on a
// loaded machine the wall clock also counts the time a helper waits for a processor.
void report_processor_time(benchmark::State& state, double started_ms) {
    state.counters["cpu_ms"] = (processor_ms() - started_ms) / static_cast<double>(state.iterations());
}

void per_page(benchmark::State& state) {
    state.counters["pdf_bytes"] = static_cast<double>(statement_pdf().size());
    state.counters["per_page"] = benchmark::Counter(
        page_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void plain_text_through(benchmark::State& state, const processing::PdfHelperSettings& settings) {
    std::string last;
    const double started_ms = processor_ms();
    for (auto _ : state) {
        auto text = processing::extract_pdf_plain_text(settings, statement_pdf());
        if (!text) {
            state.SkipWithError(text.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(text->text.data());
        last = std::move(text->text);
    }
    report_processor_time(state, started_ms);
    if (words_of(last) != in_process_words() || in_process_words().empty()) {
        state.SkipWithError("the helper's words are not MuPDF's");
        return;
    }
    per_page(state);
}

void BM_PlainTextThroughTheHelper(benchmark::State& state) { plain_text_through(state, helper()); }
BENCHMARK(BM_PlainTextThroughTheHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTextThroughAHelperStartedPerJob(benchmark::State& state) {
    plain_text_through(state, helper_started_per_job());
}
BENCHMARK(BM_PlainTextThroughAHelperStartedPerJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTextInProcess(benchmark::State& state) {
    const std::string& pdf = statement_pdf();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()),
                                              pdf.size());
    std::string last;
    const double started_ms = processor_ms();
    for (auto _ : state) {
        auto document = pdf_worker::MupdfDocument::open(bytes);
        auto text = document->plain_text();
        benchmark::DoNotOptimize(text->data());
        last = std::move(*text);
    }
    report_processor_time(state, started_ms);
    if (words_of(last) != in_process_words()) {
        state.SkipWithError("MuPDF's words differ from one read to the next");
        return;
    }
    per_page(state);
}
BENCHMARK(BM_PlainTextInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTextWithPdftotext(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() / "zorvane_bench_statement.pdf";
    testing::write_file(path, statement_pdf());
    const std::string command = "pdftotext -q " + path.string() + " -";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("pdftotext did not start (scripts/install-deps installs it)");
            return;
        }
        std::string text;
        char buffer[65536];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, count);
        }
        if (pclose(pipe) != 0 || text.empty()) {
            state.SkipWithError("pdftotext failed");
            return;
        }
    }
    std::filesystem::remove(path);
    per_page(state);
}
BENCHMARK(BM_PlainTextWithPdftotext)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayoutTextThroughTheHelper(benchmark::State& state) {
    for (auto _ : state) {
        const auto layout = processing::extract_pdf_layout_text(helper(), statement_pdf());
        if (!layout.text) {
            state.SkipWithError("no layout text");
            return;
        }
        benchmark::DoNotOptimize(layout.text->markdown.data());
    }
    per_page(state);
}
BENCHMARK(BM_LayoutTextThroughTheHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<bench::Verdict> judge(const bench::CollectingReporter& runs) {
    const auto helper_times = runs.times_ms("BM_PlainTextThroughTheHelper");
    const auto against_mupdf = bench::spread_of(
        bench::paired_ratios(helper_times, runs.times_ms("BM_PlainTextInProcess")));
    const auto against_pdftotext = bench::spread_of(
        bench::paired_ratios(helper_times, runs.times_ms("BM_PlainTextWithPdftotext")));
    const auto started_per_job = bench::spread_of(bench::paired_ratios(
        runs.times_ms("BM_PlainTextThroughAHelperStartedPerJob"), runs.times_ms("BM_PlainTextInProcess")));
    std::printf("helper started per job (as before the warm helper) against MuPDF in this process: %s\n",
                started_per_job ? bench::spread_text(*started_per_job, "x").c_str() : "not measured");
    const auto helper_cpu = runs.counter("BM_PlainTextThroughTheHelper", "cpu_ms");
    const auto in_process_cpu = runs.counter("BM_PlainTextInProcess", "cpu_ms");
    if (helper_cpu && in_process_cpu && *in_process_cpu > 0) {
        std::printf("processor time per job, the program and its helper together, against MuPDF in "
                    "this process (last run): %.1f / %.1f ms = %.2fx\n",
                    *helper_cpu, *in_process_cpu, *helper_cpu / *in_process_cpu);
    }
    return {
        {"PDF text through the helper faster than pdftotext (below 1.0x its time)",
         against_pdftotext ? bench::spread_text(*against_pdftotext, "x") : "not measured",
         against_pdftotext && against_pdftotext->median < 1.0},
        {"PDF text of 100 pages through the helper at most 1.3x MuPDF in this process",
         against_mupdf ? bench::spread_text(*against_mupdf, "x") : "not measured",
         against_mupdf && against_mupdf->median <= 1.3},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return zorvane::bench::run_with_verdict(argc, argv, judge);
}
