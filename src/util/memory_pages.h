// Hints to the kernel about large buffers. Pure hints: nothing fails.
#pragma once

#include <cstddef>

namespace zorvane::util {

// Asks for huge pages behind the whole 2 MiB pages inside [data, data + size), so that
// filling a buffer of tens of megabytes takes a few page faults instead of thousands.
// Smaller buffers are left alone.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace zorvane::util
