// Support of the answer reader benchmarks. Heap accounting: this program's operator new and
// delete count the live bytes of every allocation and keep their peak, so a benchmark can
// tell how much memory a read needed at its worst (counters are atomic; any thread). And
// the counters every reader benchmark reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

namespace zorvane::bench {

// Starts a new peak from the bytes live now.
void reset_heap_peak();

// The highest count of live bytes since the last reset.
[[nodiscard]] std::size_t heap_peak();

// Counted malloc and free, for libraries that take allocation functions of their own.
void* counted_allocate(std::size_t size);
void counted_release(void* pointer);

// Bytes per second over the answer, the answer's size, the peak of live heap (answer text
// included) in MB and as a multiple of the answer's size, and the process's maximum RSS.
void report_read(benchmark::State& state, std::size_t answer_bytes, std::size_t peak);

// An answer of `count` generated records between a head and a tail.
template <typename AppendRecord>
std::string build_answer(std::string_view head, int count, AppendRecord append_record,
                         std::string_view tail) {
    std::string out(head);
    for (int index = 0; index < count; ++index) {
        append_record(out, index);
    }
    out += tail;
    out.shrink_to_fit();
    return out;
}

// Times `read` over the answer and reports it; `read` answers false when what it read is
// not what the answer holds. One untimed read first grows the heap, so that no timed read
// pays for the kernel mapping fresh pages (and may check more than the timed ones do).
template <typename Read>
void measure_read(benchmark::State& state, const std::string& answer, Read read) {
    reset_heap_peak();
    if (!read()) {
        state.SkipWithError("the answer was read wrongly");
    }
    std::size_t peak = heap_peak();
    for (auto _ : state) {
        reset_heap_peak();
        if (!read()) {
            state.SkipWithError("the answer was read wrongly");
        }
        peak = std::max(peak, heap_peak());
    }
    report_read(state, answer.size(), peak);
}

}  // namespace zorvane::bench
