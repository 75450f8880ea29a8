#include "src/platform/serve_http.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/util/text.h"

namespace zorvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Set by close_after_answer() while this thread answers a request.
thread_local bool closing_after_answer = false;

void close_connection(int sock) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// For a connection that sent (part of) a request but cannot be served now: a 503 that says
// when to come back, rather than a reset. Sent without waiting; the connection closes.
void answer_busy_and_close(int sock) {
    constexpr std::string_view busy =
        "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\n"
        "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nbusy\n";
    (void)!::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close_connection(sock);
}

// Where the head ends (just past its blank line) in what arrived so far.
[[nodiscard]] std::optional<std::size_t> head_end(std::string_view received) {
    const auto blank = received.find("\n\r\n");
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    return blank + 3;
}

[[nodiscard]] bool names_a_range(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const auto name = line.substr(0, colon);
    return util::ascii_iequals(name, "Range") || util::ascii_iequals(name, "If-Range");
}

// Waits until the socket is ready for `events` (or failed); false when the time passed.
[[nodiscard]] bool wait_until_ready(int sock, short events, std::chrono::microseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{sock, events, 0};
        const int count =
            ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (count >= 0 || errno != EINTR) {
            return count > 0;
        }
    }
}

void describe_address(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text);
        port = ntohs(inet->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &inet6->sin6_addr, text, sizeof text);
        port = ntohs(inet6->sin6_port);
    }
    ip = text;
}

// A connection whose head already arrived: the library reads the bytes received so far
// first, then the socket; reads and writes wait at most their time limits. A write waiting
// for a slow reader also ends once the server stops, so that a stop never waits for it.
class ReceivedStream final : public httplib::Stream {
  public:
    ReceivedStream(int sock, std::string received, std::chrono::microseconds read_timeout,
                   std::chrono::microseconds write_timeout, std::function<bool()> stopping)
        : sock_(sock),
          received_(std::move(received)),
          read_timeout_(read_timeout),
          write_timeout_(write_timeout),
          stopping_(std::move(stopping)) {}

    bool is_readable() const override {
        return unread_ < received_.size() || wait_until_ready(sock_, POLLIN, read_timeout_);
    }
    bool is_writable() const override {
        constexpr std::chrono::microseconds slice = std::chrono::milliseconds(250);
        for (auto left = write_timeout_; !stopping_(); left -= slice) {
            if (wait_until_ready(sock_, POLLOUT, std::min(left, slice))) {
                return true;
            }
            if (left <= slice) {
                return false;
            }
        }
        return false;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (unread_ < received_.size()) {
            const auto count = std::min(size, received_.size() - unread_);
            std::memcpy(ptr, received_.data() + unread_, count);
            unread_ += count;
            return static_cast<ssize_t>(count);
        }
        if (!wait_until_ready(sock_, POLLIN, read_timeout_)) {
            return -1;
        }
        ssize_t count = 0;
        do {
            count = ::recv(sock_, ptr, size, MSG_DONTWAIT);
        } while (count < 0 && errno == EINTR);
        return count;
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t count = 0;
        do {
            count = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (count < 0 && errno == EINTR);
        return count;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            describe_address(address, ip, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            describe_address(address, ip, port);
        }
    }
    socket_t socket() const override { return sock_; }

    // What arrived and the library has not read: the start of the next request, if any.
    [[nodiscard]] std::string unread() && { return received_.substr(unread_); }

  private:
    int sock_;
    std::string received_;
    std::size_t unread_ = 0;
    std::chrono::microseconds read_timeout_;
    std::chrono::microseconds write_timeout_;
    std::function<bool()> stopping_;
};

// The threads that answer requests whose head has arrived: a pool that grows up to its
// limit as requests come and keeps its threads for the next ones; beyond that, requests
// wait for a free thread. Jobs queued before shutdown still run.
class CommandThreads {
  public:
    explicit CommandThreads(std::size_t most) : most_(most) {}
    CommandThreads(const CommandThreads&) = delete;
    CommandThreads& operator=(const CommandThreads&) = delete;
    ~CommandThreads() { shutdown(); }

    // False when no thread could take the job (none runs and none could be started): the
    // job is not kept, and the caller answers for it.
    [[nodiscard]] bool enqueue(std::function<void()> job) {
        const std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
        if (idle_ < jobs_.size() && threads_.size() < most_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // The threads already running take the job in turn; with none, it fails.
                if (threads_.empty()) {
                    jobs_.pop_back();
                    return false;
                }
            }
        } else {
            ready_.notify_one();
        }
        return true;
    }

    void shutdown() {
        {
            const std::lock_guard guard(lock_);
            if (ending_) {
                return;
            }
            ending_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }

  private:
    void work() {
        std::unique_lock guard(lock_);
        while (true) {
            ++idle_;
            ready_.wait(guard, [this] { return ending_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) {
                return;  // ending, nothing left to serve
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    const std::size_t most_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;  // only grows; joined at shutdown
    std::size_t idle_ = 0;
    bool ending_ = false;
};

// One thread that reads the heads of every connection waiting for its next request and
// hands each complete head on. Connections come from the accepting thread and from the
// command threads (after an answer); the lock guards only that hand-over list.
class HeadWatcher {
  public:
    using Ready = std::function<void(int sock, std::string received)>;

    HeadWatcher(ServeConnectionLimits limits, Ready ready)
        : limits_(limits),
          ready_(std::move(ready)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    HeadWatcher(const HeadWatcher&) = delete;
    HeadWatcher& operator=(const HeadWatcher&) = delete;
    ~HeadWatcher() {
        shutdown();
        if (wake_ >= 0) {
            ::close(wake_);
        }
    }

    // Takes the connection; `received` is what already arrived of its next request.
    void add(int sock, std::string received) {
        {
            const std::lock_guard guard(lock_);
            if (!ending_) {
                const auto now = Clock::now();
                if (!thread_.joinable()) {
                    try {
                        thread_ = std::thread([this] { watch(); });
                    } catch (const std::system_error&) {
                        // No watcher: this connection fails, the next one tries again.
                        close_connection(sock);
                        return;
                    }
                }
                arriving_.push_back({sock, std::move(received), now, now});
                signal();
                return;
            }
        }
        close_connection(sock);
    }

    // Closes every waiting connection; later ones are closed as they come.
    void shutdown() {
        {
            const std::lock_guard guard(lock_);
            if (ending_) {
                return;
            }
            ending_ = true;
            signal();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    struct Waiting {
        int sock = -1;
        std::string received;
        Clock::time_point started;
        Clock::time_point last_heard;
    };

    void signal() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    // Moves the connections handed over into `waiting`; false once shutting down.
    [[nodiscard]] bool take_arrivals(std::vector<Waiting>& waiting) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        const std::lock_guard guard(lock_);
        if (ending_) {
            for (const auto& connection : arriving_) {
                close_connection(connection.sock);
            }
            arriving_.clear();
            return false;
        }
        std::move(arriving_.begin(), arriving_.end(), std::back_inserter(waiting));
        arriving_.clear();
        return true;
    }

    // Hands the connection on when its head is complete.
    [[nodiscard]] bool hand_on_if_complete(Waiting& connection) const {
        const auto end = head_end(connection.received);
        if (!end) {
            return false;
        }
        auto rest = connection.received.substr(*end);
        connection.received.resize(*end);
        ready_(connection.sock, without_range_lines(connection.received) + rest);
        return true;
    }

    // Hands on complete heads and closes connections past a limit; the rest stay.
    void settle(std::vector<Waiting>& waiting, Clock::time_point now) {
        std::erase_if(waiting, [&](Waiting& connection) {
            if (hand_on_if_complete(connection)) {
                return true;
            }
            if (connection.received.size() >= limits_.most_head_bytes ||
                now >= connection.started + limits_.head_deadline ||
                now >= connection.last_heard + limits_.idle) {
                close_connection(connection.sock);
                return true;
            }
            return false;
        });
        if (waiting.size() <= limits_.most_waiting_connections) {
            return;
        }
        // Past the limit: first take what has already arrived (a burst of connections is
        // handed over before any of them was read), and hand on the heads now complete.
        for (auto& connection : waiting) {
            if (!read_arrived(connection, now)) {
                close_connection(connection.sock);
                connection.sock = -1;
            }
        }
        std::erase_if(waiting, [](const Waiting& connection) { return connection.sock < 0; });
        std::erase_if(waiting,
                      [&](Waiting& connection) { return hand_on_if_complete(connection); });
        // Then close those that sent nothing, oldest first: those that have had a moment to
        // send (a burst of clients connects first and writes just after), and past twice
        // the limit any. Only then those that began a request, each told to come back.
        const auto limit = limits_.most_waiting_connections;
        auto excess = waiting.size() > limit ? waiting.size() - limit : std::size_t{0};
        const auto grace = limits_.idle / 3;
        const auto close_while = [&](auto&& closes, std::size_t allowed, bool answer_busy) {
            for (auto& connection : waiting) {
                if (excess > allowed && connection.sock >= 0 && closes(connection)) {
                    if (answer_busy) {
                        answer_busy_and_close(connection.sock);
                    } else {
                        close_connection(connection.sock);
                    }
                    connection.sock = -1;
                    --excess;
                }
            }
        };
        close_while(
            [&](const Waiting& c) { return c.received.empty() && now >= c.started + grace; }, 0,
            false);
        close_while([](const Waiting& c) { return c.received.empty(); }, limit, false);
        close_while([](const Waiting&) { return true; }, limit, true);
        std::erase_if(waiting, [](const Waiting& connection) { return connection.sock < 0; });
    }

    [[nodiscard]] std::chrono::milliseconds next_limit(const std::vector<Waiting>& waiting,
                                                       Clock::time_point now) const {
        auto soonest = now + std::chrono::seconds(1);
        for (const auto& connection : waiting) {
            soonest = std::min({soonest, connection.started + limits_.head_deadline,
                                connection.last_heard + limits_.idle});
        }
        return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(soonest - now),
                          std::chrono::milliseconds(1), std::chrono::milliseconds(1000));
    }

    // Reads what arrived, never more than a head may hold; false when the peer closed.
    [[nodiscard]] bool read_arrived(Waiting& connection, Clock::time_point now) const {
        char buffer[8192];
        const auto room =
            std::min(sizeof buffer, limits_.most_head_bytes - connection.received.size());
        const auto count = ::recv(connection.sock, buffer, room, MSG_DONTWAIT);
        if (count < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        if (count == 0) {
            return false;
        }
        connection.received.append(buffer, static_cast<std::size_t>(count));
        connection.last_heard = now;
        return true;
    }

    void watch() {
        std::vector<Waiting> waiting;
        std::vector<pollfd> watched;
        while (take_arrivals(waiting)) {
            settle(waiting, Clock::now());
            watched.assign(1, pollfd{wake_, POLLIN, 0});
            for (const auto& connection : waiting) {
                watched.push_back({connection.sock, POLLIN, 0});
            }
            const int ready = ::poll(watched.data(), watched.size(),
                                     static_cast<int>(next_limit(waiting, Clock::now()).count()));
            if (ready <= 0) {
                continue;
            }
            const auto now = Clock::now();
            for (std::size_t index = 0; index < waiting.size(); ++index) {
                if (watched[index + 1].revents != 0 && !read_arrived(waiting[index], now)) {
                    close_connection(waiting[index].sock);
                    waiting[index].sock = -1;
                }
            }
            std::erase_if(waiting, [](const Waiting& connection) { return connection.sock < 0; });
        }
        for (const auto& connection : waiting) {
            close_connection(connection.sock);
        }
    }

    const ServeConnectionLimits limits_;
    const Ready ready_;
    const int wake_;
    std::mutex lock_;
    std::vector<Waiting> arriving_;
    bool ending_ = false;
    std::thread thread_;
};

// The library's queue for accepted connections: handing one to the watcher takes no time,
// so it is done on the accepting thread itself.
class HandToWatcher final : public httplib::TaskQueue {
  public:
    explicit HandToWatcher(std::function<void()> on_shutdown)
        : on_shutdown_(std::move(on_shutdown)) {}
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override { on_shutdown_(); }

  private:
    std::function<void()> on_shutdown_;
};

}  // namespace

struct ServeServer::Connections {
    Connections(ServeConnectionLimits limits, ServeServer& server)
        : threads(limits.most_command_threads),
          watcher(limits, [this, &server](int sock, std::string received) {
              if (!threads.enqueue([&server, sock, received = std::move(received)]() mutable {
                      server.answer_one_request(sock, std::move(received));
                  })) {
                  answer_busy_and_close(sock);
              }
          }) {}

    // The watcher first: after it no request is handed on, then the threads finish theirs.
    void shutdown() {
        watcher.shutdown();
        threads.shutdown();
    }

    CommandThreads threads;
    HeadWatcher watcher;
};

ServeServer::ServeServer(ServeConnectionLimits limits)
    : connections_(std::make_unique<Connections>(limits, *this)) {
    new_task_queue = [this] { return new HandToWatcher([this] { connections_->shutdown(); }); };
}

ServeServer::~ServeServer() {
    connections_->shutdown();
}

void ServeServer::widen_accept_queue() {
    if (const socket_t listening = svr_sock_; listening != INVALID_SOCKET) {
        ::listen(listening, SOMAXCONN);
    }
}

bool ServeServer::process_and_close_socket(socket_t sock) {
    // The library writes an answer's head and its body as separate sends; with Nagle's
    // rule the body would wait for the peer's delayed acknowledgement of the head (about
    // 40 ms on every command call).
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connections_->watcher.add(sock, {});
    return true;
}

void ServeServer::answer_one_request(int sock, std::string received) {
    ReceivedStream stream(
        sock, std::move(received),
        std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_),
        [this] { return svr_sock_ == INVALID_SOCKET; });
    const bool stopping = svr_sock_ == INVALID_SOCKET;
    bool closed = false;
    closing_after_answer = false;
    const bool answered = process_request(stream, stopping, closed, {});
    if (!answered || closed || closing_after_answer || stopping || svr_sock_ == INVALID_SOCKET) {
        close_connection(sock);
        return;
    }
    connections_->watcher.add(sock, std::move(stream).unread());
}

void ServeServer::close_after_answer() {
    closing_after_answer = true;
}

std::string without_range_lines(std::string_view head) {
    std::string kept;
    std::size_t at = 0;
    bool request_line = true;
    while (at < head.size()) {
        const auto newline = head.find('\n', at);
        const auto end = newline == std::string_view::npos ? head.size() : newline + 1;
        const auto line = head.substr(at, end - at);
        if (request_line || !names_a_range(line)) {
            kept.append(line);
        }
        request_line = false;
        at = end;
    }
    return kept;
}

bool write_body_part(std::string_view body, std::size_t offset, std::size_t length,
                     httplib::DataSink& sink) {
    if (length == 0) {
        return true;
    }
    if (offset >= body.size()) {
        return false;
    }
    const auto part = body.substr(offset, std::min(length, body.size() - offset));
    return sink.write(part.data(), part.size());
}

}  // namespace zorvane::platform
