/*
 * Runs a small HTTP server on loopback sockets that records each complete request and answers it,
 * correctly or broken on purpose. start() opens the listeners and launches accept_loop, which
 * gives each connection its own thread in serve_connection; that thread reads, records, chooses an
 * answer, waits out its delay and sends. An eventfd wakes the accepting thread out of poll when
 * the double stops, and a condition variable wakes the answers still waiting. The shutdown order
 * matters: the accepting thread is joined first, so that no connection can be added while the
 * remaining ones are cut and joined.
 */
#include "tests/fakes/fake_tally.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane::fakes {
namespace {

// Bounds what read_request gathers while it still looks for the blank line; the body is not held
// to it.
constexpr std::size_t kLargestHead = 1024 * 1024;
constexpr std::size_t kSendChunk = 1024 * 1024;

// The four-iterator form of std::equal also compares lengths, so a prefix does not match. Only A
// to Z are folded, by adding 32 ('A' is 65, 'a' is 97); other bytes must be identical, whatever
// the locale.
bool ascii_iequal(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
    });
}

// Returns a view into the caller's text, so it must not outlive that text.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Reads errno, so call it before anything else can change the value.
std::string system_error_text(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// One send may take only part of the bytes: if 6 of 10 go out, the next turn sends the other 4.
// MSG_NOSIGNAL turns a peer that has closed into an error return; without it SIGPIPE would by
// default end the whole test process.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A status not listed still gives a well-formed line, for example "HTTP/1.1 503 Status".
std::string reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// A listening socket bound to the loopback address of the family; -1 and errno on failure.
int listen_on(int family, std::uint16_t port) {
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    // Lets the port be bound again while old connections on it linger in TIME_WAIT, as after a
    // quick restart on a fixed port.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(socket, 64) != 0) {
        // close may overwrite errno, and start() decides by it whether to try another port.
        const int saved = errno;
        ::close(socket);
        errno = saved;
        return -1;
    }
    return socket;
}

// Needed when port 0 was asked for and the kernel chose the number. The address type fits only an
// IPv4 socket, the kind start() passes.
std::uint16_t bound_port(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Reads the head (up to the blank line) and the body announced by Content-Length.
std::optional<RecordedRequest> read_request(int socket) {
    std::string received;
    std::size_t head_end = std::string::npos;
    char buffer[64 * 1024];
    while (head_end == std::string::npos) {
        // A count of 0 means that the peer closed. Before the head is complete that yields no
        // request, so nothing is recorded or answered.
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        received.append(buffer, static_cast<std::size_t>(count));
        head_end = received.find("\r\n\r\n");
        if (head_end == std::string::npos && received.size() > kLargestHead) {
            return std::nullopt;
        }
    }
    RecordedRequest request;
    request.arrived_at = std::chrono::system_clock::now();
    // The view ends before the blank line, so the last header has no line break after it and the
    // search below returns npos, which ends the loop. For "POST / HTTP/1.1", "Content-Length: 4"
    // and the body "abcd", head_end is 34 and the body starts at 38. The view points into
    // received, which must not change while it is in use.
    std::string_view head(received.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    request.start_line = std::string(head.substr(0, line_end));
    std::uint64_t content_length = 0;
    while (line_end != std::string_view::npos) {
        head.remove_prefix(line_end + 2);
        line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const std::size_t colon = line.find(':');
        // A line without a colon is skipped. line_end has already moved on, so the loop still
        // advances.
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string name(line.substr(0, colon));
        std::string value(trim_spaces(line.substr(colon + 1)));
        if (ascii_iequal(name, "Content-Length")) {
            // Text that is not a number leaves the length as it was, 0 at first. Of several
            // readable headers the last one counts.
            std::from_chars(value.data(), value.data() + value.size(), content_length);
        }
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // The reads for the head may already have brought in part or all of the body, so that is kept
    // and only the rest is awaited.
    request.body = received.substr(head_end + 4);
    while (request.body.size() < content_length) {
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        request.body.append(buffer, static_cast<std::size_t>(count));
    }
    // The loop has ensured at least this many bytes, so this only cuts: with 4 announced and 6
    // received, the last 2 are dropped. Without a Content-Length the body ends up empty.
    request.body.resize(static_cast<std::size_t>(content_length));
    request.text = decode_request_text(request.body);
    return request;
}

std::uint64_t body_size(const FakeAnswer& answer) {
    return answer.generated_size.value_or(answer.body.size());
}

// With generated_size set, the body is a pattern repeated up to that size, so a huge answer needs
// only one chunk in memory.
bool send_body(int socket, const FakeAnswer& answer) {
    if (!answer.generated_size) {
        return send_all(socket, answer.body);
    }
    // An empty pattern would never fill the chunk, and the loop below would not end.
    if (answer.body.empty()) {
        return *answer.generated_size == 0;
    }
    // Whole copies of the pattern fill each chunk, so the stream repeats it seamlessly.
    std::string chunk;
    // A pattern larger than kSendChunk still goes in exactly once, because the limit rises to its
    // own size.
    while (chunk.size() + answer.body.size() <= std::max(kSendChunk, answer.body.size())) {
        chunk += answer.body;
    }
    std::uint64_t remaining = *answer.generated_size;
    while (remaining > 0) {
        // The last piece may stop in the middle of a pattern. With a 4-byte pattern and 2500000
        // bytes to send, the pieces are 1048576, 1048576 and 402848.
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
        if (!send_all(socket, std::string_view(chunk).substr(0, piece))) {
            return false;
        }
        remaining -= piece;
    }
    return true;
}

void send_answer(int socket, const FakeAnswer& answer) {
    if (answer.breakage == AnswerBreakage::CloseWithoutAnswer) {
        return;
    }
    const std::string status_line =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    if (answer.breakage == AnswerBreakage::CloseInHeaders) {
        // Stops inside a header line with no blank line after it, so the client sees the
        // connection close in the middle of the head.
        send_all(socket, status_line + "Content-Type: text/x");
        return;
    }
    std::uint64_t announced = body_size(answer);
    if (answer.breakage == AnswerBreakage::ShortBody) {
        // A 40-byte body is announced as 140, and the client waits for 100 bytes that never come
        // until the connection closes.
        announced += 100;
    }
    std::string head = status_line;
    head += "Content-Length: " + std::to_string(announced) + "\r\n";
    head += "Content-Type: " + answer.content_type + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : answer.headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (send_all(socket, head)) {
        send_body(socket, answer);
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii_iequal(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& entry) { return ascii_iequal(entry.first, name); }));
}

// Matches the literal tag, case included, so an opening tag with attributes is not found, and
// entities are returned undecoded. In "<ID>Ledgers</ID>" start is 0 and end is 11, which leaves 7
// characters from position 4.
std::optional<std::string> RecordedRequest::element_text(std::string_view name) const {
    if (!text) {
        return std::nullopt;
    }
    std::string open = "<";
    open.append(name).append(">");
    std::string close = "</";
    close.append(name).append(">");
    const std::size_t start = text->find(open);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t end = text->find(close, start + open.size());
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return text->substr(start + open.size(), end - start - open.size());
}

// On an early return the unique_ptr destroys the object, and stop() closes whatever was opened by
// then.
std::expected<std::unique_ptr<FakeTally>, std::string> FakeTally::start(FakeTallyOptions options) {
    std::unique_ptr<FakeTally> fake(new FakeTally());
    fake->default_answer_ = FakeAnswer::text("<ENVELOPE></ENVELOPE>");
    // A free port on 127.0.0.1 may be taken on ::1; a few tries find one free on both.
    for (int tries = 0; tries < 20; ++tries) {
        fake->ipv4_socket_ = listen_on(AF_INET, options.port);
        if (fake->ipv4_socket_ < 0) {
            return std::unexpected(system_error_text("cannot listen on 127.0.0.1"));
        }
        fake->port_ = bound_port(fake->ipv4_socket_);
        if (!options.listen_on_ipv6) {
            break;
        }
        fake->ipv6_socket_ = listen_on(AF_INET6, fake->port_);
        if (fake->ipv6_socket_ >= 0 || errno != EADDRINUSE) {
            break;
        }
        ::close(fake->ipv4_socket_);
        fake->ipv4_socket_ = -1;
        // A fixed port would clash again on each try, so it fails at once. With port 0 the next
        // turn lets the kernel choose anew.
        if (options.port != 0) {
            return std::unexpected(system_error_text("cannot listen on ::1"));
        }
    }
    if (fake->ipv4_socket_ < 0) {
        return std::unexpected(std::string("no port is free on both 127.0.0.1 and ::1"));
    }
    fake->wake_descriptor_ = ::eventfd(0, EFD_CLOEXEC);
    if (fake->wake_descriptor_ < 0) {
        return std::unexpected(system_error_text("eventfd"));
    }
    // Started last, when the sockets and the wake descriptor are in place, since the thread reads
    // them without the lock. The raw pointer stays valid when the unique_ptr is moved, and the
    // destructor joins the thread.
    fake->accept_thread_ = std::thread([raw = fake.get()] { raw->accept_loop(); });
    return fake;
}

// The descriptor is closed only after stop() has joined the thread that polls it.
FakeTally::~FakeTally() {
    stop();
    if (wake_descriptor_ >= 0) {
        ::close(wake_descriptor_);
    }
}

void FakeTally::script(FakeAnswer answer) {
    std::lock_guard guard(lock_);
    script_.push_back(std::move(answer));
}

void FakeTally::set_responder(Responder responder) {
    std::lock_guard guard(lock_);
    responder_ = std::move(responder);
}

void FakeTally::set_default_answer(FakeAnswer answer) {
    std::lock_guard guard(lock_);
    default_answer_ = std::move(answer);
}

std::vector<RecordedRequest> FakeTally::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::size_t FakeTally::request_count() const {
    std::lock_guard guard(lock_);
    return requests_.size();
}

void FakeTally::clear_requests() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

// The flag is set under the lock, so a waiting answer either sees it before it sleeps or is woken
// by the notification.
void FakeTally::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    stopping_signal_.notify_all();
    if (wake_descriptor_ >= 0) {
        // The counter is never read back, so the descriptor stays readable and poll returns even
        // if it is entered after this write.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_descriptor_, &one, sizeof one);
    }
    if (accept_thread_.joinable()) {
        accept_thread_.join();
    }
    // Closing the listeners makes later connection attempts fail at once, as with a
    // TallyPrime that has gone away, instead of waiting in the listen queue.
    for (int* socket : {&ipv4_socket_, &ipv6_socket_}) {
        if (*socket >= 0) {
            ::close(*socket);
            *socket = -1;
        }
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        // Shutting a socket down wakes a thread blocked in recv or send on it. Closing is left to
        // that thread.
        for (int socket : open_connections_) {
            ::shutdown(socket, SHUT_RDWR);
        }
        threads = std::move(connection_threads_);
    }
    // Joined without the lock, because each connection thread needs it once more to sign off.
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void FakeTally::accept_loop() {
    std::vector<pollfd> watched = {{wake_descriptor_, POLLIN, 0}, {ipv4_socket_, POLLIN, 0}};
    if (ipv6_socket_ >= 0) {
        watched.push_back({ipv6_socket_, POLLIN, 0});
    }
    while (true) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[0].revents != 0) {
            return;
        }
        for (std::size_t index = 1; index < watched.size(); ++index) {
            if ((watched[index].revents & POLLIN) == 0) {
                continue;
            }
            const int connection = ::accept4(watched[index].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::vector<std::thread> finished;
            {
                std::lock_guard guard(lock_);
                // stop() may have begun after poll returned. This connection is not yet in
                // open_connections_, so it is closed here.
                if (stopping_) {
                    ::close(connection);
                    return;
                }
                // Join the threads of earlier connections that are done, so a long-running
                // double does not collect them.
                auto done = std::partition(
                    connection_threads_.begin(), connection_threads_.end(),
                    [&](const std::thread& t) {
                        return std::find(finished_threads_.begin(), finished_threads_.end(),
                                         t.get_id()) == finished_threads_.end();
                    });
                // With threads A, B and C of which B has finished, the partition puts A and C
                // first and B at the tail; B is moved out to be joined after the lock is released.
                std::move(done, connection_threads_.end(), std::back_inserter(finished));
                connection_threads_.erase(done, connection_threads_.end());
                // Each id belonged to a thread just taken out. An id kept longer could match a
                // later thread, since ids may be reused after a join.
                finished_threads_.clear();
                open_connections_.push_back(connection);
                // Added while the lock is held, so even a very short connection cannot report
                // itself finished before its thread is in the list.
                connection_threads_.emplace_back(
                    [this, connection] { serve_connection(connection); });
            }
            for (std::thread& thread : finished) {
                thread.join();
            }
        }
    }
}

void FakeTally::serve_connection(int socket) {
    if (auto request = read_request(socket)) {
        FakeAnswer answer;
        {
            std::lock_guard guard(lock_);
            // Recorded before the answer is chosen, so a client that has its answer can count on
            // finding the request in requests().
            requests_.push_back(*request);
        }
        answer = choose_answer(*request);
        if (wait_for(answer.delay)) {
            send_answer(socket, answer);
        }
    }
    {
        std::lock_guard guard(lock_);
        // Removing and closing happen under one lock. Otherwise stop() could shut down a
        // descriptor number that had already been given to another connection.
        std::erase(open_connections_, socket);
        ::shutdown(socket, SHUT_WR);
        ::close(socket);
        finished_threads_.push_back(std::this_thread::get_id());
    }
}

FakeAnswer FakeTally::choose_answer(const RecordedRequest& request) {
    // The responder is copied under the lock and called outside it, so it may be slow or call the
    // double's own methods without a deadlock. Replacing it meanwhile does not affect the call in
    // progress.
    Responder responder;
    {
        std::lock_guard guard(lock_);
        if (!script_.empty()) {
            FakeAnswer answer = std::move(script_.front());
            script_.pop_front();
            return answer;
        }
        responder = responder_;
    }
    if (responder) {
        if (auto answer = responder(request)) {
            return std::move(*answer);
        }
    }
    std::lock_guard guard(lock_);
    return default_answer_;
}

// The lock is released during the wait, so other requests go on. The predicate ignores spurious
// wake-ups and ends the wait at once if the stop came first; a zero delay only checks the flag.
bool FakeTally::wait_for(std::chrono::milliseconds delay) {
    std::unique_lock guard(lock_);
    if (delay.count() > 0) {
        stopping_signal_.wait_for(guard, delay, [this] { return stopping_; });
    }
    return !stopping_;
}

}  // namespace zorvane::fakes
