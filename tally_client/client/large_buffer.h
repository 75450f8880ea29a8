// A memory hint for the multi-megabyte buffers of big TallyPrime answers. Filling fresh
// memory page by page costs more than decoding it on virtual machines, so such buffers
// ask the kernel for huge pages before their first write. Purely a hint: nothing changes
// when the kernel declines. Safe to call from any thread.
#pragma once

#include <cstddef>

namespace zorvane::tally_client {

// Asks for huge pages on the whole 2 MiB pages inside [data, data + size), when the
// buffer is large enough to contain any; does nothing on systems without the hint.
void advise_large_buffer(char* data, std::size_t size);

}  // namespace zorvane::tally_client
