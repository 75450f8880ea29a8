// Hints to the kernel about buffers. Pure hints: nothing fails.
#pragma once

#include <cstddef>

namespace zorvane::util {

// Asks for huge pages behind the whole 2 MiB pages inside [data, data + size), so that
// filling a buffer of tens of megabytes takes a few page faults instead of thousands.
// Smaller buffers are left alone.
void prefer_huge_pages(void* data, std::size_t size);

// Maps every whole page inside [data, data + size) now, in one call where the system can
// (else by writing zeros over the buffer), so that filling it later takes no page faults.
void map_pages_now(void* data, std::size_t size);

}  // namespace zorvane::util
