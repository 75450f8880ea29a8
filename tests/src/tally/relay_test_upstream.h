// A TallyPrime stand-in for relay tests that answers with raw bytes chosen by the test, so
// broken answers (no answer, a cut body) can be scripted. It records each request's raw
// bytes. Listens on 127.0.0.1 only.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane::tally::testing {

// A single background thread takes connections one after another: it reads one request, records
// it, passes it to the script, sends the answer and closes. The script therefore runs on that
// thread, not on the test's, and a second connection waits until the first is finished.
class RawUpstream {
  public:
    // Called with the raw request; returns the raw bytes to send back (empty: close at once).
    using Script = std::function<std::string(const std::string& request)>;

    explicit RawUpstream(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        // The port was left at zero for bind, so the kernel picked a free one; getsockname reads
        // back which.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses listener_ as soon as it runs.
        thread_ = std::jthread([this] { serve(); });
    }
    // Shutting the listener down makes the blocked accept fail, which is how serve() ends; it
    // takes no stop token. The join follows when thread_ is destroyed, and it waits for an
    // exchange still in progress.
    ~RawUpstream() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
    }

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::vector<std::string> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

  private:
    static std::string read_request(int connection) {
        std::string data;
        char buffer[4096];
        // npos means the head is not complete yet; afterwards this holds the size of the whole
        // request, head included.
        std::size_t body_needed = std::string::npos;
        for (;;) {
            const auto head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos && body_needed == std::string::npos) {
                body_needed = 0;
                const auto field = data.find("Content-Length: ");
                if (field != std::string::npos && field < head_end) {
                    // 16 is the length of "Content-Length: ", matched in exactly this spelling. A
                    // request without the field counts as having no body.
                    body_needed = std::stoul(data.substr(field + 16));
                }
                // With the blank line found at 40 and a Content-Length of 10, the request is whole
                // at 40 + 4 + 10 = 54 bytes.
                body_needed += head_end + 4;
            }
            if (body_needed != std::string::npos && data.size() >= body_needed) {
                return data;
            }
            const auto got = ::recv(connection, buffer, sizeof buffer, 0);
            // When the client closes early or the read fails, what has arrived so far is returned,
            // and is still recorded and given to the script.
            if (got <= 0) {
                return data;
            }
            data.append(buffer, static_cast<std::size_t>(got));
        }
    }

    void serve() {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            const auto request = read_request(connection);
            {
                // Recorded before the answer goes out, so a client that has its answer can already
                // find its request in requests(). The lock is released before the script runs.
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            const auto answer = script_(request);
            if (!answer.empty()) {
                ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(connection);
        }
    }

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex lock_;
    std::vector<std::string> requests_;
    // Declared last so that it is destroyed, and joined, first, while the members serve() uses
    // still exist.
    std::jthread thread_;
};

// Connects to 127.0.0.1:port, sends `bytes` and reads until the peer has sent one whole
// answer (head plus its Content-Length) or closed.
inline std::string exchange_raw(std::uint16_t port, const std::string& bytes, int answers = 1) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string data;
    char buffer[4096];
    int complete = 0;
    // Offset where the first answer not yet counted begins. It lets several answers on one
    // connection be told apart when `answers` is above one.
    std::size_t scanned = 0;
    while (complete < answers) {
        const auto head_end = data.find("\r\n\r\n", scanned);
        if (head_end != std::string::npos) {
            const auto field = data.find("Content-Length: ", scanned);
            // The field counts only when it stands before this answer's blank line; otherwise it
            // belongs to a body or a later answer, and the body length is taken as zero.
            const std::size_t body = field != std::string::npos && field < head_end
                                         ? std::stoul(data.substr(field + 16))
                                         : 0;
            if (data.size() >= head_end + 4 + body) {
                ++complete;
                scanned = head_end + 4 + body;
                continue;
            }
        }
        const auto got = ::recv(socket, buffer, sizeof buffer, 0);
        // A peer that closes early ends the wait, and the caller gets the incomplete bytes.
        if (got <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(socket);
    return data;
}

}  // namespace zorvane::tally::testing
