/*
 * Counts the heap use of the whole program by replacing the global operator new and delete. Both
 * go through the counted functions, which keep a shared live total and raise a shared peak. A
 * benchmark resets the peak, runs its read, takes the peak and passes it to report_read.
 */
#include "bench/tally_client/reader_bench_support.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <sys/resource.h>

namespace zorvane::bench {
namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

}  // namespace

void reset_heap_peak() {
    peak_bytes.store(live_bytes.load());
}

std::size_t heap_peak() {
    return peak_bytes.load();
}

// Not inlined into operator new and delete, where the compiler would see malloc paired with
// delete and warn.
[[gnu::noinline]] void* counted_allocate(std::size_t size) {
    // malloc may return null for zero bytes, which operator new would take for a failure.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer != nullptr) {
        const std::size_t usable = malloc_usable_size(pointer);
        const std::size_t now = live_bytes.fetch_add(usable) + usable;
        std::size_t peak = peak_bytes.load();
        // A failed exchange reloads peak, so the loop ends once this thread's value is stored or
        // another thread's is at least as high.
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
        }
    }
    return pointer;
}

[[gnu::noinline]] void counted_release(void* pointer) {
    if (pointer != nullptr) {
        // The size must be read before free, and matches what counted_allocate added.
        live_bytes.fetch_sub(malloc_usable_size(pointer));
        std::free(pointer);
    }
}

void report_read(benchmark::State& state, std::size_t answer_bytes, std::size_t peak) {
    const auto size = static_cast<double>(answer_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer_bytes));
    state.counters["answer_MB"] = size / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_x_answer"] = static_cast<double>(peak) / size;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Unlike the heap peak, this maximum covers the process's whole life and cannot be reset.
    state.counters["process_max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}

}  // namespace zorvane::bench

void* operator new(std::size_t size) {
    void* pointer = zorvane::bench::counted_allocate(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}
void operator delete(void* pointer) noexcept {
    zorvane::bench::counted_release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    zorvane::bench::counted_release(pointer);
}
