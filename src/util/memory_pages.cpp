#include "src/util/memory_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace zorvane::util {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge_page = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + huge_page - 1) & ~(huge_page - 1);
    const auto last = (begin + size) & ~(huge_page - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace zorvane::util
