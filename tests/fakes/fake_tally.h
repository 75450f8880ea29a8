// The TallyPrime gateway double: a real HTTP/1.1 server on loopback, written on plain
// sockets (not on any code of the program) so that it can also misbehave in ways a
// well-made server library refuses to: cut answers, odd byte counts, closing mid-headers.
//
// It listens on 127.0.0.1 and, when the machine has it, on ::1 at the same port. Every
// request is read whole and recorded (start line, headers in order, raw body, the body
// decoded from UTF-16, arrival time) before it is answered. The answer is, in this order:
// the next scripted answer, else what the responder returns, else the default answer.
// The responder is where a company model plugs in: it sees the decoded request and can
// answer by TALLYREQUEST, TYPE, ID or REPORTNAME (see `element_text`).
//
// Threads: one accepting thread plus one thread per connection; each connection carries
// one request and is closed after its answer. All methods are safe to call from any
// thread while it runs; one lock guards the script, the responder, the default answer and
// the recorded requests, and is not held while answering. stop() (also run by the
// destructor) ends every thread, including answers waiting out a delay.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fakes/fake_answer.h"

namespace zorvane::fakes {

struct RecordedRequest {
    // "POST / HTTP/1.1"
    std::string start_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body read as UTF-16; nothing when it is not valid UTF-16.
    std::optional<std::string> text;
    std::chrono::system_clock::time_point arrived_at;

    // The value of the first header of that name (ASCII case ignored).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // How many headers of that name arrived.
    [[nodiscard]] std::size_t header_count(std::string_view name) const;
    // The text between the first <NAME> and the following </NAME> of the decoded body.
    [[nodiscard]] std::optional<std::string> element_text(std::string_view name) const;
};

using Responder = std::function<std::optional<FakeAnswer>(const RecordedRequest&)>;

struct FakeTallyOptions {
    // 0 picks a free port (the same one on both addresses).
    std::uint16_t port = 0;
    // False listens on 127.0.0.1 only, like a TallyPrime that ignores IPv6.
    bool listen_on_ipv6 = true;
};

class FakeTally {
  public:
    [[nodiscard]] static std::expected<std::unique_ptr<FakeTally>, std::string> start(
        FakeTallyOptions options = {});

    FakeTally(const FakeTally&) = delete;
    FakeTally& operator=(const FakeTally&) = delete;
    ~FakeTally();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] bool listens_on_ipv6() const { return ipv6_socket_ >= 0; }

    // Answers the next requests, in the order given.
    void script(FakeAnswer answer);
    void set_responder(Responder responder);
    // For requests neither scripted nor answered by the responder; at first a 200 with
    // "<ENVELOPE></ENVELOPE>" in UTF-16LE.
    void set_default_answer(FakeAnswer answer);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t request_count() const;
    void clear_requests();

    // Stops listening, cuts open connections and joins every thread. Idempotent.
    void stop();

  private:
    FakeTally() = default;

    void accept_loop();
    void serve_connection(int socket);
    [[nodiscard]] FakeAnswer choose_answer(const RecordedRequest& request);
    // Waits out a delay; false when the double is stopping.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds delay);

    std::uint16_t port_ = 0;
    int ipv4_socket_ = -1;
    int ipv6_socket_ = -1;
    int wake_descriptor_ = -1;

    mutable std::mutex lock_;
    std::condition_variable stopping_signal_;
    bool stopping_ = false;
    std::deque<FakeAnswer> script_;
    Responder responder_;
    FakeAnswer default_answer_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_connections_;
    std::vector<std::thread> connection_threads_;
    // Connections whose thread has finished and can be joined.
    std::vector<std::thread::id> finished_threads_;
    std::thread accept_thread_;
};

}  // namespace zorvane::fakes
