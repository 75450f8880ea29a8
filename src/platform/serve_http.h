// The HTTP layer under `zorvane serve`: how connections are taken and how bodies are sent.
//
// cpp-httplib gives every connection a thread for as long as it stays open, so a program
// that opens connections and sends their request head a byte at a time would hold every
// thread that answers commands, no token needed. ServeServer splits the work in two:
//
//   - one watcher thread reads the head of every connection that waits for its next
//     request (all of them at once, with poll). A head must be complete within 5 s of the
//     wait's start, whatever its pace, with no pause longer than the idle limit, and within
//     32 KiB; at most 512 connections wait at once. Past that, what they sent is read
//     first (complete heads go on), then the oldest that sent nothing for a second are
//     closed; only past twice the limit any that sent nothing, and then those that began a
//     request, each answered 503 with Retry-After.
//   - a head that is complete goes to the command threads (up to 64), which run the
//     library's request handling on it (the token check, the body, the handler, the
//     answer) and give the connection back to the watcher for its next request.
//
// Serve never answers byte ranges: the watcher removes Range and If-Range lines from the
// head before the library reads it, so every answer is the whole body with its own status.
//
// A ServeServer listens once (listen_after_bind); stop() ends the listening loop, which
// closes every waiting connection and joins the command threads. Any thread may call
// stop().
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

namespace zorvane::platform {

struct ServeConnectionLimits {
    // The whole head, from the moment the connection starts waiting for it.
    std::chrono::milliseconds head_deadline{5000};
    // Silence before a head's first byte or between two of its bytes.
    std::chrono::milliseconds idle{3000};
    std::size_t most_head_bytes = 32U * 1024U;
    std::size_t most_waiting_connections = 512;
    std::size_t most_command_threads = 64;
};

class ServeServer final : public httplib::Server {
  public:
    explicit ServeServer(ServeConnectionLimits limits = {});
    ~ServeServer() override;
    ServeServer(const ServeServer&) = delete;
    ServeServer& operator=(const ServeServer&) = delete;

    // On the thread answering a request (in a handler, or the post-routing handler): the
    // connection is closed once this answer is sent instead of waiting for another request.
    // For an answer that says "Connection: close", e.g. a refusal whose body was never read.
    static void close_after_answer();

    // After binding: room for a burst of connections waiting to be accepted (the library
    // listens with a queue of 5, and connections beyond it are reset).
    void widen_accept_queue();

  private:
    bool process_and_close_socket(socket_t sock) override;
    // One request of a connection whose head has arrived (`received` holds the head and
    // any bytes that came after it).
    void answer_one_request(int sock, std::string received);

    struct Connections;
    std::unique_ptr<Connections> connections_;
};

// The request head without its Range and If-Range lines (names in any case).
[[nodiscard]] std::string without_range_lines(std::string_view head);

// Writes the part of `body` that the library asks for, never past its end: false (the
// answer is abandoned) when the offset lies beyond the body.
bool write_body_part(std::string_view body, std::size_t offset, std::size_t length,
                     httplib::DataSink& sink);

}  // namespace zorvane::platform
