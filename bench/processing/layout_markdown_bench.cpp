// The layout converter on ordinary statement pages (time per page) and on pathological
// pages built to hit each step's worst case.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/processing/layout_markdown.h"
#include "tests/support/synthetic_statement.h"

namespace {

using zorvane::processing::PositionedTextItem;
using zorvane::processing::PositionedTextKind;
using zorvane::processing::render_layout_markdown;

PositionedTextItem run(std::string text, float x, float y, float width) {
    return {std::move(text), PositionedTextKind::text, x, y, width, 0.0f, 10.0f, 1};
}

void render(benchmark::State& state, const std::vector<PositionedTextItem>& items,
            double pages) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string markdown = render_layout_markdown(items);
        bytes = markdown.size();
        benchmark::DoNotOptimize(markdown.data());
    }
    state.counters["items"] = static_cast<double>(items.size());
    state.counters["markdown_bytes"] = static_cast<double>(bytes);
    state.counters["per_page"] = benchmark::Counter(
        pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 1,000 statement pages of about 300 items: 48 transaction rows, every fourth narration
// wrapped, amounts as figure and currency code.
void BM_StatementPages(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (std::uint32_t page = 1; page <= 1000; ++page) {
        const auto one = zorvane::testing::synthetic_statement_page(
            {.page = page, .rows = 48, .seed = page, .opening = page == 1, .totals = page == 1000});
        items.insert(items.end(), one.begin(), one.end());
    }
    render(state, items, 1000);
}
BENCHMARK(BM_StatementPages)->Unit(benchmark::kMillisecond);

// 5,000 lines of one segment each: paragraphs only.
void BM_OneColumnOfSingleSegmentLines(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (int index = 0; index < 5000; ++index) {
        items.push_back(run("line " + std::to_string(index), 50, 60000.0f - 12.0f * index, 40));
    }
    render(state, items, 1);
}
BENCHMARK(BM_OneColumnOfSingleSegmentLines)->Unit(benchmark::kMillisecond);

// One line of 5,000 items standing apart: one line of 5,000 segments.
void BM_OneLineOfManyItems(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (int index = 0; index < 5000; ++index) {
        items.push_back(run("w" + std::to_string(index), 20.0f * index, 700, 10));
    }
    render(state, items, 1);
}
BENCHMARK(BM_OneLineOfManyItems)->Unit(benchmark::kMillisecond);

// 2,500 aligned lines of two segments: every line starts a run that reaches the bottom of
// the page and never makes a table (no row has three segments).
void BM_LongRunsThatAreNoTable(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (int index = 0; index < 2500; ++index) {
        const float y = 60000.0f - 12.0f * index;
        items.push_back(run("a", 50, y, 40));
        items.push_back(run("b", 200, y, 40));
    }
    render(state, items, 1);
}
BENCHMARK(BM_LongRunsThatAreNoTable)->Unit(benchmark::kMillisecond);

// Two close lines of 2,500 segments each, offset so no edge matches: the alignment test of
// two wide lines.
void BM_TwoWideLines(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (int index = 0; index < 2500; ++index) {
        items.push_back(run("u", 20.0f * index, 700, 8));
        items.push_back(run("v", 20.0f * index + 5, 690, 8));
    }
    render(state, items, 1);
}
BENCHMARK(BM_TwoWideLines)->Unit(benchmark::kMillisecond);

// A table of 1,000 rows of five segments whose last two drift right row by row: each row
// lines up on its first three segments and adds two columns, so rows are placed against
// ever more columns.
void BM_TableThatKeepsAddingColumns(benchmark::State& state) {
    std::vector<PositionedTextItem> items;
    for (int row = 0; row < 1000; ++row) {
        const float y = 60000.0f - 12.0f * row;
        items.push_back(run("a", 50, y, 20));
        items.push_back(run("b", 100, y, 20));
        items.push_back(run("c", 150, y, 20));
        items.push_back(run("d", 200.0f + 60.0f * row, y, 20));
        items.push_back(run("e", 230.0f + 60.0f * row, y, 20));
    }
    render(state, items, 1);
}
BENCHMARK(BM_TableThatKeepsAddingColumns)->Unit(benchmark::kMillisecond);

}  // namespace
