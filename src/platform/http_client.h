// The HTTP client of the program's outside peers (the platform's sign-in, model and upload
// endpoints). One request at a time per call, on libcurl: http and https only, no proxy
// taken from the environment, redirects never followed (a bearer token must not travel
// to an address the caller did not choose), no "Expect:" header, one time limit for the
// whole exchange (connecting, sending and reading the answer together), and a cap on the
// answer's body: reading stops as soon as the body grows past it, so a peer that answers
// with gigabytes costs no more than the cap.
//
// An HttpClient holds only its options; `send` may be called from any thread, also
// concurrently, and blocks until the exchange ends or its time limit passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    // "GET" or "POST"; a POST sends `body` (possibly empty).
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
};

struct HttpResponse {
    long status = 0;
    // As the peer sent them, names in their own case.
    HttpHeaders headers;
    std::string body;

    // The value of the first header with that name (ASCII case ignored).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

enum class HttpFailureStage {
    // Nothing came back: the request could not be sent, or no answer head arrived in time.
    no_answer,
    // The status line and headers arrived, the body could not be read whole.
    body_unreadable,
};

// Why an exchange failed, as far as a caller deciding whether to try again needs to know.
enum class HttpFailureCause {
    // The time limit (of connecting or of the whole exchange) passed.
    timed_out,
    // No connection could be made (name not resolved, connection refused, TLS handshake).
    could_not_connect,
    // The connection broke while the request was sent or the answer was read.
    exchange_broke,
    // The answer's body grew past HttpClientOptions::max_body_bytes; the message is
    // "Answer from {origin} is larger than {cap} bytes".
    body_too_large,
    // Anything else: an address that is not one, a certificate that does not verify, a
    // stop request, a local fault.
    other,
};

struct HttpFailure {
    HttpFailureStage stage = HttpFailureStage::no_answer;
    // The client's own description ("Failed to connect to 127.0.0.1 port 9 after 0 ms:
    // Connection refused", "Operation timed out after 30000 milliseconds ...").
    std::string message;
    HttpFailureCause cause = HttpFailureCause::other;
};

// The most of an answer's body that any error message quotes, in characters: a peer's
// error page must not become a message of megabytes.
inline constexpr std::size_t quoted_body_characters = 300;

struct HttpClientOptions {
    // For the whole exchange.
    std::chrono::milliseconds timeout{30000};
    // A shorter limit for making the connection alone (the library's own when none).
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Stop reading an answer whose body grows past this many bytes. Every client has a
    // cap; a caller that expects more than a small answer says how much.
    std::size_t max_body_bytes = 1024U * 1024U;
};

class HttpClient {
  public:
    // Fails only when the HTTP library cannot be set up.
    [[nodiscard]] static std::expected<HttpClient, std::string> create(HttpClientOptions options);

    // A stop request abandons the exchange within about a second; it then fails as
    // no_answer (or body_unreadable) with the library's "aborted" message.
    [[nodiscard]] std::expected<HttpResponse, HttpFailure> send(const HttpRequest& request,
                                                                std::stop_token stop = {}) const;

    [[nodiscard]] std::chrono::milliseconds timeout() const { return options_.timeout; }

  private:
    explicit HttpClient(HttpClientOptions options) : options_(options) {}
    HttpClientOptions options_;
};

// A GET whose body is handed over piece by piece as it arrives (a download of hundreds of
// megabytes is never held). The same rules as HttpClient: http and https only, no proxy,
// no redirects. There is no limit on the whole exchange; instead it fails when nothing
// arrives for `stall_limit`, and when the body grows past `max_bytes` (also when the
// announced length says so, before any of it is read).
struct HttpStreamOptions {
    std::chrono::seconds stall_limit{60};
    std::chrono::milliseconds connect_timeout{30000};
    std::uint64_t max_bytes = 512ULL * 1024ULL * 1024ULL;
};

struct HttpStreamHandlers {
    // Once, when a 2xx answer's head has arrived, with the length it announces (none for a
    // chunked answer). False abandons the exchange.
    std::function<bool(std::optional<std::uint64_t> content_length)> on_start;
    // Each piece of the body in order. False abandons the exchange.
    std::function<bool(std::string_view piece)> on_piece;
};

// Succeeds when the whole body arrived. An answer other than 2xx fails as body_unreadable
// with "the server answered {status with reason}"; a body cut short as exchange_broke; a
// body that is too large as body_too_large with "the download is larger than {max} bytes";
// a handler's refusal as other with "the download was abandoned".
[[nodiscard]] std::expected<void, HttpFailure> stream_get(std::string_view url,
                                                         const HttpStreamOptions& options,
                                                         const HttpStreamHandlers& handlers,
                                                         std::stop_token stop = {});

// The body as text, decoded by the charset that the answer's content-type names (UTF-8
// when it names none or one that is not known); ill-formed sequences become U+FFFD.
[[nodiscard]] std::string response_text(const HttpResponse& response);

// "https://host:port" of an address: everything before its path, query or fragment.
[[nodiscard]] std::string origin_of_url(std::string_view url);

// "404 Not Found": the status number and its standard reason phrase (the number alone
// when the status has none).
[[nodiscard]] std::string status_with_reason(long status);

// "application/x-www-form-urlencoded" form of the pairs, in order, as browsers write
// forms: a space becomes "+", every byte but ASCII letters, digits and "*-._" is
// percent-escaped in upper case.
[[nodiscard]] std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zorvane::platform
