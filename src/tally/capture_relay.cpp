/*
 * Runs a small HTTP relay on the loopback interface that passes requests on to TallyPrime and
 * keeps the text of both directions for the caller. The accept thread gives each connection a
 * detached thread, which reads a head, checks the key, copies the armed target, forwards the
 * request and records the exchange. A caller arms the relay, makes its call through the port with
 * the key, then takes the exchanges; requests outside that span are refused. open_lock guards the
 * connection list and slot_lock the arming; they are never held together, nor while a request is
 * forwarded.
 */
#include "src/tally/capture_relay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/tally/relay_message.h"
#include "src/util/file_descriptor.h"
#include "src/util/random_id.h"
#include "src/util/system_error.h"
#include "src/util/text.h"
#include "tally_client/client/tally_client_config.h"

namespace zorvane::tally {

// State shared by the relay object and its threads; the threads keep it alive.
struct CaptureRelay::Shared {
    // An open connection. `forwarding` while a request with the right key is being passed
    // on; `closing` once the accept thread shut it down to make room.
    struct Open {
        // Closed by the connection's own thread, or by the accept thread when that thread could
        // not be started; the entry itself does not own it.
        int socket = -1;
        bool forwarding = false;
        bool closing = false;
    };

    // Set in start before any thread exists and left unchanged until the destructor, so the
    // threads read it without a lock.
    int listener = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    RelayLimits limits;
    // 32 random bytes written as 64 hex characters, made once and valid for the life of this
    // relay.
    std::string key = util::to_hex(util::secure_random_bytes(32));

    // Oldest first. A connection's thread removes its entry before closing its socket, so
    // a socket in the list is never one the system has handed out again.
    std::mutex open_lock;
    // Notified after an entry leaves the list; make_room waits on it with open_lock.
    std::condition_variable connection_ended;
    // A list, because each connection thread holds an iterator to its entry, which must stay valid
    // while other entries come and go.
    std::list<Open> open;

    std::mutex slot_lock;
    // Each arming gets a new generation; an exchange is appended only to the arming it
    // started under, so a late answer never lands in a later call's list.
    std::uint64_t generation = 0;
    bool armed = false;
    std::string target;
    std::chrono::milliseconds upstream_timeout{30000};
    std::vector<RelayExchange> exchanges;

    // The listener is closed only when the relay object and every thread have let go, so the
    // accept thread cannot call accept on a number the system has since given to another file.
    ~Shared() {
        if (listener >= 0) {
            ::close(listener);
        }
    }
};

namespace {

using Shared = CaptureRelay::Shared;

using Socket = util::FileDescriptor;
using Clock = std::chrono::steady_clock;

// Linux allows at most 15 characters for a thread name and refuses a longer one; "tally-relay-con"
// is exactly 15.
void name_this_thread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

// Unlike a refusal, this carries no "Connection: close": the request was read in full, so the
// connection can serve another.
RelayMessage error_answer(const std::string& error) {
    return {"HTTP/1.1 502 Bad Gateway",
            {{"Content-Type", "text/plain"}},
            std::string(relay_failure_prefix) + error};
}

// Splits "host:port" at its last colon; "[::1]:9000" loses its brackets.
std::pair<std::string, std::string> split_target(const std::string& target) {
    // Because the last colon splits, an IPv6 address has to come in brackets with its port. A
    // target without a colon gets an empty port.
    const auto colon = target.rfind(':');
    std::string host = colon == std::string::npos ? target : target.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : target.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return {host, port};
}

// 1500 ms becomes 1 s and 500000 µs. The limit applies to each single read or write, not to a
// whole message, and zero would mean no limit.
void set_io_timeouts(int socket, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Connects to one address, waiting at most until `deadline`.
std::expected<Socket, std::string> connect_one(const addrinfo& address,
                                               std::chrono::steady_clock::time_point deadline) {
    // Non-blocking, so that connect returns at once and the poll below can bound the wait.
    Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address.ai_protocol));
    if (socket.get() < 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // EINPROGRESS means the connection is still being made; any other error is final for this
        // address.
        if (errno != EINPROGRESS) {
            return std::unexpected(util::describe_errno(errno));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{socket.get(), POLLOUT, 0};
        // A deadline already passed is raised to 0, since a negative time-out would make poll wait
        // without end.
        const int ready =
            ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready == 0) {
            return std::unexpected(util::describe_errno(ETIMEDOUT));
        }
        if (ready < 0) {
            return std::unexpected(util::describe_errno(errno));
        }
        // The socket also turns ready when the connection failed, so its pending error decides
        // which it was.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return std::unexpected(util::describe_errno(error));
        }
    }
    // Back to blocking mode, so that later reads and writes wait, bounded by set_io_timeouts.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    return socket;
}

// Tries every address the target resolves to, in order, within one time-out: "localhost"
// may resolve to ::1 first while TallyPrime listens on IPv4 only.
std::expected<Socket, std::string> connect_upstream(const std::string& target,
                                                    std::chrono::milliseconds timeout) {
    const auto [host, port] = split_target(target);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        return std::unexpected(std::string(::gai_strerror(resolved)));
    }
    // Owns the address list, which every return below then frees; the loop's pointers lead into
    // it.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    if (found == nullptr) {
        return std::unexpected("cannot resolve " + target);
    }
    // The clock starts after the name is resolved and is shared by all addresses: of 30 s, a first
    // address that takes 10 s leaves 20 s for the next.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last_error;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        auto connected = connect_one(*address, deadline);
        if (connected) {
            // Reads and writes get the full time-out again, not what connecting left over.
            set_io_timeouts(connected->get(), timeout);
            return connected;
        }
        // Only the last address's error is reported when all of them fail.
        last_error = connected.error();
    }
    return std::unexpected(last_error);
}

// Each request gets its own upstream connection, which closes when this returns, whether or not
// the client's connection stays open.
std::expected<RelayMessage, std::string> forward(const RelayMessage& request,
                                                 const std::string& target,
                                                 std::chrono::milliseconds timeout) {
    auto upstream = connect_upstream(target, timeout);
    if (!upstream) {
        return std::unexpected(upstream.error());
    }
    // The client's Host names the relay, so it is replaced by the target; the other headers follow
    // in their order.
    RelayMessage forwarded{request.start_line, {{"Host", target}}, request.body};
    for (const auto& field : request.headers) {
        if (!util::ascii_iequals(field.first, "host")) {
            forwarded.headers.push_back(field);
        }
    }
    if (auto written = write_relay_message(upstream->get(), forwarded); !written) {
        return std::unexpected(written.error());
    }
    BufferedSocketReader reader(upstream->get());
    auto answer = read_relay_request(reader);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // A stream that ends before an answer begins is not a read error, so it needs its own message
    // here.
    if (answer->end_of_stream) {
        return std::unexpected(std::string("Tally closed the connection with no answer"));
    }
    return std::move(answer->message);
}

// A refusal: the connection closes after it, with whatever body the request had unread.
RelayMessage refusal(const char* status, const std::string& error) {
    return {status,
            {{"Content-Type", "text/plain"}, {"Connection", "close"}},
            std::string(relay_failure_prefix) + error};
}

// The sizes are compared first because CRYPTO_memcmp reads key.size() bytes from both sides. Its
// running time does not depend on where the bytes differ. The header's name may be in any ASCII
// case, but its value must match exactly.
bool carries_key(const RelayMessage& head, const std::string& key) {
    return std::ranges::any_of(head.headers, [&](const auto& field) {
        return util::ascii_iequals(field.first, tally_client::relay_key_header) &&
               field.second.size() == key.size() &&
               CRYPTO_memcmp(field.second.data(), key.data(), key.size()) == 0;
    });
}

// The flag is written under open_lock because make_room reads it from the accept thread.
void mark_forwarding(Shared& shared, std::list<Shared::Open>::iterator entry, bool forwarding) {
    const std::lock_guard guard(shared.open_lock);
    entry->forwarding = forwarding;
}

// One request of the connection: false when the connection is to close after it.
bool serve_request(Shared& shared, std::list<Shared::Open>::iterator entry, int socket,
                   BufferedSocketReader& reader) {
    // Set anew for each request, so a connection kept open gets a full head deadline every time.
    reader.set_limits(Clock::now() + shared.limits.head_deadline, shared.limits.idle);
    auto request = read_relay_head(reader);
    // A head that cannot be read and a client that has left both end the connection without an
    // answer.
    if (!request || request->end_of_stream) {
        return false;
    }
    auto& message = request->message;
    // The head alone decides this, before any of the body is read or the arming is looked at.
    if (!carries_key(message, shared.key)) {
        (void)write_relay_message(socket, refusal("HTTP/1.1 403 Forbidden",
                                                  "this request does not carry the relay's key"));
        return false;
    }
    // The announced length is enough to refuse a request, so an oversized body is never taken into
    // memory.
    const auto length = announced_body_length(message);
    if (length > shared.limits.most_request_body_bytes) {
        (void)write_relay_message(socket, refusal("HTTP/1.1 413 Payload Too Large",
                                                  "the request body is larger than 32 MiB"));
        return false;
    }
    std::string target;
    std::chrono::milliseconds timeout{};
    std::uint64_t generation = 0;
    bool armed = false;
    {
        // The four values are copied together, so they belong to one arming, and the lock is free
        // again before the slow forwarding starts.
        std::lock_guard guard(shared.slot_lock);
        armed = shared.armed;
        target = shared.target;
        timeout = shared.upstream_timeout;
        generation = shared.generation;
    }
    // This is the state before the first arm and after each take_exchanges.
    if (!armed) {
        (void)write_relay_message(
            socket, refusal("HTTP/1.1 502 Bad Gateway", "no call is waiting for this request"));
        return false;
    }
    // From here on make_room passes this connection over when it looks for one to shut down.
    mark_forwarding(shared, entry, true);
    // The body of a request the client sends at once: a pause as long as a head's is the
    // end of it, and so is the call's own time-out.
    reader.set_limits(Clock::now() + std::max(timeout, shared.limits.head_deadline),
                      shared.limits.idle);
    if (auto body = read_relay_body(reader, length, message); !body) {
        return false;
    }
    // The key is meant for the relay alone, so it is removed before the request goes upstream.
    std::erase_if(message.headers, [](const auto& field) {
        return util::ascii_iequals(field.first, tally_client::relay_key_header);
    });
    RelayMessage reply;
    // A failed forward is answered with a 502 but leaves no exchange, since there is no answer to
    // record.
    if (auto answer = forward(message, target, timeout); !answer) {
        reply = error_answer(answer.error());
    } else {
        reply = std::move(*answer);
        // Decoding happens before the lock is taken. The size is that of the body as received, not
        // of the decoded text.
        RelayExchange exchange{decode_relay_text(message.body), decode_relay_text(reply.body),
                               reply.body.size()};
        // The exchange is stored before the reply is written, so a client that has its answer and
        // then takes the exchanges finds this one among them.
        std::lock_guard guard(shared.slot_lock);
        // Say the request started under generation 5 and the call has since been taken, making it
        // 6: the client still gets its reply, but nothing is recorded.
        if (shared.armed && shared.generation == generation) {
            shared.exchanges.push_back(std::move(exchange));
        }
    }
    const bool written = write_relay_message(socket, reply).has_value();
    // Cleared only after the reply is written, so make_room cannot shut the socket down halfway
    // through it.
    mark_forwarding(shared, entry, false);
    return written;
}

void serve_connection(const std::shared_ptr<Shared>& shared,
                      std::list<Shared::Open>::iterator entry) {
    name_this_thread("tally-relay-con");
    const int socket = entry->socket;
    {
        // The inner scope ends the reader before the socket it reads from is closed.
        BufferedSocketReader reader(socket);
        while (serve_request(*shared, entry, socket, reader)) {
        }
    }
    {
        // The iterator is dead after this, which is why the socket number was copied out at the
        // start.
        const std::lock_guard guard(shared->open_lock);
        shared->open.erase(entry);
    }
    shared->connection_ended.notify_all();
    ::close(socket);
}

// Room for one more connection: closes the oldest that only waits for a request head and
// waits for its thread to end. False when every open connection is passing a request on.
bool make_room(Shared& shared, std::unique_lock<std::mutex>& guard) {
    // The caller holds open_lock through guard, and holds it again on return. The limit is tested
    // again after every wake-up, since a wake-up alone does not prove there is room.
    while (shared.open.size() >= shared.limits.most_connections) {
        const auto idle = std::ranges::find_if(shared.open, [](const Shared::Open& open) {
            return !open.forwarding && !open.closing;
        });
        if (idle != shared.open.end()) {
            // The mark keeps the same connection from being picked twice. Shutting down instead of
            // closing wakes its blocked thread and leaves the close to that thread.
            idle->closing = true;
            ::shutdown(idle->socket, SHUT_RDWR);
        } else if (std::ranges::none_of(shared.open, &Shared::Open::closing)) {
            // With nothing idle and nothing already closing, a wait could last as long as a whole
            // forwarded call, so the new connection is turned away.
            return false;
        }
        // Waiting releases open_lock, without which the ending thread could not remove its entry.
        shared.connection_ended.wait(guard);
    }
    return true;
}

void accept_loop(std::shared_ptr<Shared> shared) {
    name_this_thread("tally-relay");
    while (!shared->stopping.load()) {
        const int accepted = ::accept4(shared->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            // Shutting the listener down makes accept fail with EINVAL on Linux, which ends the
            // thread; other errors, such as a connection aborted before it was accepted, lead to
            // another try.
            if (shared->stopping.load() || errno == EBADF || errno == EINVAL) {
                return;
            }
            continue;
        }
        std::list<Shared::Open>::iterator entry;
        {
            // One lock spans making room and inserting. Only this thread inserts, so the list
            // never grows past most_connections.
            std::unique_lock guard(shared->open_lock);
            if (!make_room(*shared, guard)) {
                ::close(accepted);
                continue;
            }
            // Added at the end, which keeps the list oldest first, and before the thread starts,
            // because the thread is handed its entry.
            entry = shared->open.insert(shared->open.end(), Shared::Open{accepted});
        }
        // When no thread can be started, nobody else would remove the entry or close the socket,
        // so both are done here and accepting goes on.
        try {
            std::thread(serve_connection, shared, entry).detach();
        } catch (const std::system_error&) {
            {
                const std::lock_guard guard(shared->open_lock);
                shared->open.erase(entry);
            }
            ::close(accepted);
        }
    }
}

}  // namespace

CaptureRelay::CaptureRelay(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

CaptureRelay::~CaptureRelay() {
    // The flag is set before the shutdown so that the woken accept thread sees it. Nothing is
    // joined: connections still open run to their own end on the shared state they hold.
    shared_->stopping.store(true);
    ::shutdown(shared_->listener, SHUT_RDWR);
}

std::unique_ptr<CaptureRelay> CaptureRelay::start(RelayLimits limits) {
    auto shared = std::make_shared<Shared>();
    shared->limits = limits;
    // Any failed step below just returns null; dropping the shared state then closes the listener.
    shared->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (shared->listener < 0) {
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back once the socket is
    // bound.
    address.sin_port = 0;
    if (::bind(shared->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(shared->listener, SOMAXCONN) != 0) {
        return nullptr;
    }
    socklen_t length = sizeof address;
    if (::getsockname(shared->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return nullptr;
    }
    shared->port = ntohs(address.sin_port);
    try {
        // Started last, when the port and limits are in place, so the thread can read them without
        // a lock.
        std::thread(accept_loop, shared).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<CaptureRelay>(new CaptureRelay(std::move(shared)));
}

std::uint16_t CaptureRelay::port() const {
    return shared_->port;
}

const std::string& CaptureRelay::key() const {
    return shared_->key;
}

// Arming again without taking first discards what the earlier call had recorded, and requests of
// that call still under way no longer match the generation.
void CaptureRelay::arm(std::string target, std::chrono::milliseconds upstream_timeout) {
    std::lock_guard guard(shared_->slot_lock);
    ++shared_->generation;
    shared_->armed = true;
    shared_->target = std::move(target);
    shared_->upstream_timeout = upstream_timeout;
    shared_->exchanges.clear();
}

std::vector<RelayExchange> CaptureRelay::take_exchanges() {
    std::lock_guard guard(shared_->slot_lock);
    // A second take, or one without an arm, answers an empty list and leaves the generation alone.
    if (!shared_->armed) {
        return {};
    }
    shared_->armed = false;
    // The step here closes the call's list for good: arm makes the generation 1, take makes it 2,
    // and the next arm 3, so no two calls share a number.
    ++shared_->generation;
    return std::exchange(shared_->exchanges, {});
}

CaptureRelay* process_capture_relay() {
    // Started on first use, once even when several threads ask together. A failed start is kept as
    // null, so it is not tried again in this process.
    static const std::unique_ptr<CaptureRelay> relay = CaptureRelay::start();
    return relay.get();
}

RelayAvailability start_tally_relay() {
    const auto* relay = process_capture_relay();
    return relay ? RelayAvailability{true, relay->port()} : RelayAvailability{};
}

void arm_relay(std::string target, std::chrono::milliseconds upstream_timeout) {
    // Without a relay, arming does nothing and taking answers an empty list, so callers can use
    // the pair without checking for one.
    if (auto* relay = process_capture_relay()) {
        relay->arm(std::move(target), upstream_timeout);
    }
}

std::vector<RelayExchange> take_relay_exchanges() {
    auto* relay = process_capture_relay();
    return relay ? relay->take_exchanges() : std::vector<RelayExchange>{};
}

}  // namespace zorvane::tally
