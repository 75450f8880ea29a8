// A loopback port with nothing listening on it, for tests of peers that cannot be reached.
// The port stays bound (without listening) until the test process ends: a connection to it is
// refused, and no other process of a parallel test run can take the number in the meantime,
// as it could if the socket were closed once its number was known.
#pragma once

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane::testing {

inline std::uint16_t closed_loopback_port() {
    // Deliberately never closed: the bound socket is what keeps the port unused.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace zorvane::testing
