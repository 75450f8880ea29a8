/*
 * Rounds a buffer inward to 2 MiB boundaries and hints only for that part.
 */
#include "tally_client/client/large_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zorvane::tally_client {

void advise_large_buffer(char* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // With begin 1 MiB past a boundary, 3 MiB hold one page. In a small buffer last can fall below
    // first, hence the test before subtracting.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first) {
        // A refusal only means ordinary pages.
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace zorvane::tally_client
