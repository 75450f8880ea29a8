// One message with open descriptors attached (SCM_RIGHTS), over a Unix socket.
#pragma once

#include <cstddef>
#include <span>

namespace zorvane::util {

// Sends `size` bytes at `data` with `descriptors` attached; true when the whole message went
// (no SIGPIPE when the other end has gone: false then).
[[nodiscard]] bool send_with_descriptors(int socket, const void* data, std::size_t size,
                                         std::span<const int> descriptors);

}  // namespace zorvane::util
