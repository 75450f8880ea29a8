// A raw TCP connection to a port on 127.0.0.1, for tests that must send what no HTTP client
// sends: a request cut short, a connection that stays silent, a header promising a body
// that never comes. Closed when it goes out of scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane::testing {

class LoopbackConnection {
  public:
    explicit LoopbackConnection(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket_);
            socket_ = -1;
        }
    }
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }

    [[nodiscard]] bool connected() const { return socket_ >= 0; }

    bool send(std::string_view bytes) const {
        return socket_ >= 0 &&
               ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(bytes.size());
    }

    // What arrives until the peer closes, `until` appears, or nothing comes for `patience`.
    [[nodiscard]] std::string receive(std::string_view until = {},
                                      std::chrono::milliseconds patience =
                                          std::chrono::seconds(5)) const {
        std::string answer;
        char buffer[4096];
        while (socket_ >= 0 && (until.empty() || answer.find(until) == std::string::npos)) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(patience.count())) <= 0) {
                break;
            }
            const auto count = ::recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        return answer;
    }

    struct Drained {
        std::size_t bytes = 0;
        // The peer closed or reset the connection.
        bool closed = false;
    };

    // Reads and drops what arrives until the peer closes (or resets) the connection or
    // nothing comes for `patience`.
    [[nodiscard]] Drained drain(std::chrono::milliseconds patience = std::chrono::seconds(5)) const {
        Drained drained;
        char buffer[65536];
        while (socket_ >= 0) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(patience.count())) <= 0) {
                break;
            }
            const auto count = ::recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0) {
                drained.closed = true;
                break;
            }
            drained.bytes += static_cast<std::size_t>(count);
        }
        return drained;
    }

  private:
    int socket_;
};

}  // namespace zorvane::testing
