/*
 * Builds a single message of one data part and one control block holding the descriptors, and
 * sends it.
 */
#include "src/util/descriptor_passing.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/socket.h>

namespace zorvane::util {

bool send_with_descriptors(int socket, const void* data, std::size_t size,
                           std::span<const int> descriptors) {
    iovec part{const_cast<void*>(data), size};
    // CMSG_SPACE counts the padding after the descriptors, while cmsg_len below must leave it out.
    std::vector<char> space(CMSG_SPACE(descriptors.size_bytes()));
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space.data();
    message.msg_controllen = space.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(descriptors.size_bytes());
    std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size_bytes());
    ssize_t sent = 0;
    // A signal that arrives before anything is sent is no failure, so the call is repeated.
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A partly sent message counts as failure too.
    return sent == static_cast<ssize_t>(size);
}

}  // namespace zorvane::util
