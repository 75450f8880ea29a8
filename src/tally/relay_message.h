// HTTP/1.1 messages exactly as the capture relay needs them: a start line, header fields
// and a body whose length one Content-Length field gives. Requests and answers share the
// form. Nothing else of HTTP (chunked coding, continuation lines) is understood, because
// neither the TallyPrime client nor TallyPrime's gateway uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::tally {

struct RelayMessage {
    std::string start_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Bounds that keep a misbehaving peer from making the relay hold unbounded memory in
// lines; answers are read as they arrive, up to the largest answer TallyPrime could send.
// A request's body is bounded much lower by the relay itself (capture_relay.h).
inline constexpr std::size_t relay_max_line_bytes = 64 * 1024;
inline constexpr std::size_t relay_max_header_lines = 256;
inline constexpr std::uint64_t relay_max_body_bytes = 2ULL * 1024 * 1024 * 1024;

// Reads from a socket through an 8192-byte buffer. Owns the buffer, not the socket.
class BufferedSocketReader {
  public:
    using Clock = std::chrono::steady_clock;

    explicit BufferedSocketReader(int socket) : socket_(socket) {}

    // From now on every read fails ("timed out") once `deadline` has passed or the peer
    // has sent nothing for `idle`. Without this a read waits as the socket's own time-out
    // says.
    void set_limits(Clock::time_point deadline, std::chrono::milliseconds idle) {
        deadline_ = deadline;
        idle_ = idle;
    }

    // One line up to and including its line feed (or what came before the end of the
    // stream). An empty result means the stream ended.
    [[nodiscard]] std::expected<std::string, std::string> read_line();
    // Exactly `count` bytes appended to `out`; too few before the end is an error.
    [[nodiscard]] std::expected<void, std::string> read_exact(std::uint64_t count,
                                                              std::string& out);

  private:
    [[nodiscard]] std::expected<bool, std::string> fill();

    int socket_;
    std::optional<Clock::time_point> deadline_;
    std::chrono::milliseconds idle_{0};
    char buffer_[8192]{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// A message, or the end of the stream (before or inside the header lines).
struct RelayRead {
    bool end_of_stream = false;
    RelayMessage message;
};
[[nodiscard]] std::expected<RelayRead, std::string> read_relay_request(
    BufferedSocketReader& reader);

// The same in two steps, so that a request can be judged by its head before any of its
// body is read: the head (start line and header fields, no body), then the length its
// Content-Length announces (0 without one), then the body.
[[nodiscard]] std::expected<RelayRead, std::string> read_relay_head(BufferedSocketReader& reader);
[[nodiscard]] std::uint64_t announced_body_length(const RelayMessage& head);
[[nodiscard]] std::expected<void, std::string> read_relay_body(BufferedSocketReader& reader,
                                                               std::uint64_t length,
                                                               RelayMessage& message);

// The head with one Content-Length of our own (any incoming one dropped), then the body.
[[nodiscard]] std::string format_relay_message(const RelayMessage& message);
[[nodiscard]] std::expected<void, std::string> write_relay_message(int socket,
                                                                   const RelayMessage& message);

// A captured body as text: UTF-16LE when it is marked FF FE or looks like it (zero second
// and fourth bytes), else UTF-8; broken sequences become U+FFFD, a last odd byte is dropped.
[[nodiscard]] std::string decode_relay_text(std::string_view bytes);

}  // namespace zorvane::tally
