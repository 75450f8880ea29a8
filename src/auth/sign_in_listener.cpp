/*
 * Waits for the browser's return with a single poll loop over a wake-up descriptor, the listening
 * socket and the open connections. Each turn checks for stop and deadline, drops connections past
 * their read limit, polls, reads what arrived and then accepts new connections. Bytes gather in a
 * Connection until head_arrived says they suffice; decide turns them into a page and perhaps an
 * outcome, and the first outcome ends the loop. SignInListener owns only the listening socket,
 * while the wait closes the accepted ones itself.
 */
#include "src/auth/sign_in_listener.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/auth/sign_in_pages.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::auth {
namespace {

// A request head longer than this is decided on its first 8 KiB.
constexpr std::size_t kMostHeadBytes = 8'192;
// Connections read side by side; one more arriving drops the oldest.
constexpr std::size_t kMostConnections = 4;
// How long one poll may sleep before the clock is read again (a test's manual clock moves
// without waking anybody).
constexpr std::chrono::milliseconds kLongestSleep{50};

constexpr std::string_view kBadRequest = "400 Bad Request";
constexpr std::string_view kNotFound = "404 Not Found";
constexpr std::string_view kOk = "200 OK";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Writes the whole answer, then shuts down the sending side; failures (the browser went
// away) are ignored.
void write_signin_response(int connection, std::string_view status, std::string_view page) {
    const std::string answer = signin_http_answer(status, page);
    std::string_view rest = answer;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // could end the program. One send may take only part of the answer, so `rest` shrinks by
        // what was taken.
        const auto sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket is non-blocking, so a full send buffer shows up here. Each poll gives it
            // up to 1 s to drain; if it does not, the rest of the page is given up.
            pollfd writable{connection, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) <= 0) {
                break;
            }
            continue;
        }
        if (sent <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(connection, SHUT_WR);
}

// Used for connections dropped without a decision: the read limit passed, receiving failed, or
// room was needed for a new one.
void answer_empty_request(int connection) {
    write_signin_response(connection, kBadRequest,
                          signin_page_html("Sign-in failed", "The browser request was empty.", ""));
}

struct Decision {
    std::string_view status;
    std::string page;
    // Set when this request ends the wait.
    std::optional<std::expected<std::string, std::string>> outcome;
};

// The request target: the second piece of the first line, "/" when there is none.
[[nodiscard]] std::string request_target(std::string_view bytes) {
    const std::string text = util::replace_invalid_utf8(bytes);
    std::string_view line = text;
    if (const auto end = line.find('\n'); end != std::string_view::npos) {
        line = line.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    // Stops at two pieces: "GET /callback?code=a HTTP/1.1" yields "GET" and "/callback?code=a". An
    // empty request yields none and becomes "/", which decide answers with the not-found page.
    while (at < line.size() && pieces.size() < 2) {
        while (at < line.size() && is_space(line[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < line.size() && !is_space(line[at])) {
            ++at;
        }
        if (at > start) {
            pieces.push_back(line.substr(start, at - start));
        }
    }
    return pieces.size() >= 2 ? std::string(pieces[1]) : std::string("/");
}

// Looks only at the request target, not at the method or headers. An outcome is set only after the
// state matched: the code, the platform's error, or a missing code. Otherwise the page is shown
// and the wait goes on.
[[nodiscard]] Decision decide(std::string_view bytes, std::string_view expected_state,
                              std::optional<std::string_view> app_origin) {
    const std::string address = "http://127.0.0.1" + request_target(bytes);
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    char* path = nullptr;
    char* query = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK) {
        return {kBadRequest, signin_page_html("Sign-in failed", "Could not read the redirect.", ""),
                std::nullopt};
    }
    const std::string path_text = path;
    curl_free(path);
    std::optional<std::string> query_text;
    if (curl_url_get(url.get(), CURLUPART_QUERY, &query, 0) == CURLUE_OK && query != nullptr) {
        query_text = query;
        curl_free(query);
    }
    if (path_text != "/callback") {
        return {kNotFound,
                signin_page_html("Not found", "This page is only used to finish sign-in.", ""),
                std::nullopt};
    }
    const auto pairs = collect_sign_in_pairs(query_text);
    // A missing state reads as "", which equals no non-empty expected state.
    const auto state = first_pair_value(pairs, "state").value_or("");
    const bool state_matches = state == expected_state;
    if (const auto error = first_pair_value(pairs, "error")) {
        // The message goes escaped into the page but unchanged into the outcome. With
        // error=access_denied and no description, the outcome is "access_denied: Access was
        // denied."
        const std::string message =
            first_pair_value(pairs, "error_description").value_or("Access was denied.");
        Decision decision{kBadRequest,
                          signin_page_html("Sign-in cancelled", escape_html(message), ""),
                          std::nullopt};
        // Any page on this machine could send the browser here; only the platform, which
        // knows the state, may end the sign-in with an error.
        if (state_matches) {
            decision.outcome = std::unexpected(*error + ": " + message);
        }
        return decision;
    }
    if (!state_matches) {
        return {kBadRequest,
                signin_page_html("Sign-in failed", "This sign-in request did not match the app.", ""),
                std::nullopt};
    }
    const auto code = first_pair_value(pairs, "code");
    if (!code || code->empty()) {
        return {kBadRequest,
                signin_page_html("Sign-in failed", "The authorization code was missing.", ""),
                std::unexpected(std::string("Missing authorization code"))};
    }
    return {kOk,
            signin_page_html("You're signed in",
                             "You can close this tab and return to the Zorvane app, or open your "
                             "dashboard on the web.",
                             dashboard_link_html(app_origin)),
            *code};
}

// Holds a plain descriptor without a destructor, so copying or erasing a Connection closes
// nothing; `drop` and `finish` in the wait do that.
struct Connection {
    int descriptor = -1;
    platform::Clock::time_point read_deadline;
    std::string received;
};

// Whether what arrived is enough to decide on: the whole head, the most a head may hold,
// or all the peer will send.
[[nodiscard]] bool head_arrived(const Connection& connection, bool peer_done) {
    return peer_done || connection.received.size() >= kMostHeadBytes ||
           connection.received.find("\r\n\r\n") != std::string::npos ||
           connection.received.find("\n\n") != std::string::npos;
}

class EventDescriptor {
  public:
    // If eventfd fails the descriptor is -1, which poll ignores; a stop is then noticed once the
    // sleep of at most kLongestSleep ends.
    EventDescriptor() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    EventDescriptor(const EventDescriptor&) = delete;
    EventDescriptor& operator=(const EventDescriptor&) = delete;
    ~EventDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    [[nodiscard]] int get() const { return descriptor_; }
    void signal() const {
        // An eventfd write must supply an 8-byte number. Nobody reads it back, so the descriptor
        // stays readable, and a stop that lands just before poll still wakes it.
        const std::uint64_t one = 1;
        (void)!::write(descriptor_, &one, sizeof one);
    }

  private:
    int descriptor_;
};

}  // namespace

std::expected<SignInListener, std::string> SignInListener::bind() {
    // Non-blocking lets the accept loop end when no connection is left; close-on-exec keeps a
    // program started by this one from inheriting the port.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free one; getsockname below writes the chosen port into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 16) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first because close may overwrite errno.
        const int error_number = errno;
        ::close(descriptor);
        return std::unexpected(util::describe_errno(error_number));
    }
    return SignInListener(descriptor, ntohs(address.sin_port));
}

SignInListener::SignInListener(SignInListener&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), port_(other.port_) {}

SignInListener& SignInListener::operator=(SignInListener&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the test above keeps a
        // self-move from closing the live one.
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        port_ = other.port_;
    }
    return *this;
}

SignInListener::~SignInListener() { close(); }

// Setting -1 makes a second call do nothing, as when `finish` closes the listener and its
// destructor follows. Without it, a descriptor number reused in between could be closed.
void SignInListener::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

std::expected<std::string, std::string> wait_for_sign_in_callback(
    SignInListener& listener, std::string_view expected_state,
    std::optional<std::string_view> app_origin, const CallbackWait& wait) {
    // Declared before on_stop so that it is destroyed after it: the callback's destructor waits
    // for a callback running on another thread, which therefore never writes to a closed
    // descriptor.
    EventDescriptor wake;
    std::stop_callback on_stop(wait.stop, [&wake] { wake.signal(); });
    std::vector<Connection> connections;
    auto finish = [&](std::expected<std::string, std::string> outcome) {
        for (const auto& connection : connections) {
            ::close(connection.descriptor);
        }
        listener.close();
        return outcome;
    };
    auto drop = [&](std::size_t index) {
        ::close(connections[index].descriptor);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
    };

    while (true) {
        if (wait.stop.stop_requested()) {
            return finish(std::unexpected(std::string(sign_in_cancelled_message)));
        }
        const auto now = wait.clock.now();
        if (now >= wait.deadline) {
            return finish(std::unexpected(std::string(sign_in_timed_out_message)));
        }
        // Connections whose read limit passed get the empty-request page.
        for (std::size_t index = connections.size(); index-- > 0;) {
            // Going from the back, a drop moves only entries already checked.
            if (now >= connections[index].read_deadline) {
                answer_empty_request(connections[index].descriptor);
                drop(index);
            }
        }

        // Rebuilt each turn: entry 0 is the wake-up, 1 the listener, and connection i sits at 2 +
        // i.
        std::vector<pollfd> watched;
        watched.push_back({wake.get(), POLLIN, 0});
        watched.push_back({listener.descriptor(), POLLIN, 0});
        for (const auto& connection : connections) {
            watched.push_back({connection.descriptor, POLLIN, 0});
        }
        auto sleep = std::chrono::duration_cast<std::chrono::milliseconds>(wait.deadline - now);
        for (const auto& connection : connections) {
            sleep = std::min(sleep, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        connection.read_deadline - now));
        }
        // With 200 s to the deadline and 20 ms to a read limit, the sleep is 20 ms; with no
        // connection it is 50 ms. When under 1 ms is left the cast gives 0, and the lower bound
        // keeps poll from returning at once over and over.
        sleep = std::clamp(sleep, std::chrono::milliseconds(1), kLongestSleep);
        const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(sleep.count()));
        if (ready < 0 && errno != EINTR) {
            return finish(std::unexpected(util::describe_errno(errno)));
        }
        if (ready <= 0) {
            continue;
        }

        // Requests first, in arrival order, so a decided callback wins over new arrivals.
        for (std::size_t index = 0; index < connections.size();) {
            const short events = watched[2 + index].revents;
            if (events == 0) {
                ++index;
                continue;
            }
            auto& connection = connections[index];
            std::array<char, kMostHeadBytes> buffer{};
            // Asks only for the space left: with 8,000 bytes received, at most 192 more. That is
            // never 0 here, because a connection reaching 8,192 is decided and dropped; a 0 would
            // look like the peer's end.
            const auto count = ::recv(connection.descriptor, buffer.data(),
                                      kMostHeadBytes - connection.received.size(), 0);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                ++index;
                continue;
            }
            if (count < 0) {
                answer_empty_request(connection.descriptor);
                drop(index);
                // Entry and connection go together, so 2 + index still matches. The index stays
                // put because the next connection has moved into this place.
                watched.erase(watched.begin() + 2 + static_cast<std::ptrdiff_t>(index));
                continue;
            }
            connection.received.append(buffer.data(), static_cast<std::size_t>(count));
            if (!head_arrived(connection, count == 0)) {
                ++index;
                continue;
            }
            auto decision = decide(connection.received, expected_state, app_origin);
            write_signin_response(connections[index].descriptor, decision.status, decision.page);
            drop(index);
            watched.erase(watched.begin() + 2 + static_cast<std::ptrdiff_t>(index));
            if (decision.outcome) {
                return finish(std::move(*decision.outcome));
            }
        }

        // Connections accepted here are not in `watched`; they are first read on the next turn,
        // after it is rebuilt.
        if ((watched[1].revents & POLLIN) != 0) {
            while (true) {
                const int accepted =
                    ::accept4(listener.descriptor(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (accepted < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                        errno == ECONNABORTED) {
                        break;
                    }
                    return finish(std::unexpected(util::describe_errno(errno)));
                }
                // New connections are added at the back and erasing keeps the order, so the front
                // is the oldest.
                if (connections.size() >= kMostConnections) {
                    answer_empty_request(connections.front().descriptor);
                    drop(0);
                }
                // The read limit counts from acceptance and arriving bytes do not extend it, so a
                // peer that trickles its request is dropped too.
                connections.push_back({accepted, wait.clock.now() + wait.read_limit, {}});
            }
        }
    }
}

}  // namespace zorvane::auth
