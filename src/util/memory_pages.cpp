/*
 * Narrows a buffer to the whole pages inside it and passes those to madvise, which takes only
 * page-aligned starts.
 */
#include "src/util/memory_pages.h"

#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace zorvane::util {
namespace {

struct Span {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
};

// The whole `unit`-sized, `unit`-aligned stretches inside [data, data + size).
Span whole_units_inside(void* data, std::size_t size, std::uintptr_t unit) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    return {(begin + unit - 1) & ~(unit - 1), (begin + size) & ~(unit - 1)};
}

}  // namespace

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge_page = 2u << 20;
    const Span pages = whole_units_inside(data, size, huge_page);
    if (pages.last > pages.first) {
        ::madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first, MADV_HUGEPAGE);
    }
}

void map_pages_now(void* data, std::size_t size) {
    const Span pages =
        whole_units_inside(data, size, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)));
    if (pages.last > pages.first && ::madvise(reinterpret_cast<void*>(pages.first),
                                              pages.last - pages.first, MADV_POPULATE_WRITE) == 0) {
        return;
    }
    // Wipes the buffer, so call this before filling it.
    std::memset(data, 0, size);
}

}  // namespace zorvane::util
