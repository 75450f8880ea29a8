/*
 * Runs blocking HTTP exchanges on libcurl in two forms: one collects the whole answer in memory,
 * the other hands the body to the caller's handlers piece by piece. Both build a fresh easy handle
 * per call and give libcurl a pointer to a state struct on their own stack, which the static
 * callbacks cast back and fill in. A callback that refuses data can only make libcurl report a
 * general write error, so it first records the reason in that struct, and the code after the
 * transfer turns the reason into an HttpFailure. The text helpers further down work on addresses,
 * statuses, charsets and form fields without touching the network.
 */
#include "src/platform/http_client.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "src/util/text.h"

namespace zorvane::platform {
namespace {

// With these deleters on unique_ptr, each early return below also releases its libcurl object.
struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Concurrent first callers wait in call_once until the setup has finished, then read the same
// stored outcome. A failure is stored too, so later calls report it again without another attempt.
[[nodiscard]] std::expected<void, std::string> initialise_curl_once() {
    static std::once_flag once;
    static CURLcode outcome = CURLE_OK;
    std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (outcome != CURLE_OK) {
        return std::unexpected(std::string("cannot initialise the HTTP library: ") +
                               curl_easy_strerror(outcome));
    }
    return {};
}

// State of one HttpClient::send call, reached by the callbacks through their user pointer. It
// lives on that call's stack, so concurrent sends do not share it.
struct Received {
    HttpResponse response;
    std::stop_token stop;
    std::size_t max_body_bytes = 0;
    bool body_too_large = false;
    // Whether the blank line that ends the answer's head arrived (of the last answer:
    // an interim "100 Continue" head is followed by the real one).
    bool head_complete = false;
};

// libcurl hands over one header line per call, with its line ending. Returning anything but the
// full length makes it end the transfer with an error.
std::size_t take_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    std::string_view line(data, size * count);
    try {
        // A status line opens a new head, so what an earlier one left is dropped. After "100
        // Continue" and then "200 OK", just the headers of the 200 remain, and head_complete waits
        // for the second blank line.
        if (line.starts_with("HTTP/")) {
            received->response.headers.clear();
            received->head_complete = false;
        } else if (line == "\r\n" || line == "\n") {
            received->head_complete = true;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                      value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            received->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                                    std::string(value));
        }
    } catch (...) {
        // An exception must not pass through libcurl's C frames, so a failed allocation ends the
        // transfer through the return value instead.
        return 0;
    }
    return size * count;
}

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    // The stored body is never longer than the cap, so the subtraction cannot wrap, whereas adding
    // the two sizes could. With a cap of 10 and 8 bytes held, a piece of 2 is taken and a piece of
    // 3 is refused whole.
    if (size * count > received->max_body_bytes - received->response.body.size()) {
        received->body_too_large = true;
        return 0;
    }
    try {
        received->response.body.append(data, size * count);
    } catch (...) {
        return 0;
    }
    return size * count;
}

// Called by libcurl at least once a second while a transfer runs; non-zero aborts it.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Received*>(user)->stop.stop_requested() ? 1 : 0;
}

// Compares against ASCII ranges, so the locale has no influence. Bytes from 0x80 up are outside
// them and get escaped by encode_form.
[[nodiscard]] bool is_unreserved_form_byte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
           byte == '_';
}

// The charset parameter of a content-type value, without quotes; empty when there is none.
[[nodiscard]] std::string charset_of(std::string_view content_type) {
    std::size_t at = 0;
    // Each round begins just after a semicolon, which skips the media type itself. For `text/html;
    // charset="ISO-8859-1"` the parameter becomes `charset="ISO-8859-1"` once its leading space is
    // gone, and the result is ISO-8859-1. The first charset parameter decides, even when its value
    // is empty.
    while ((at = content_type.find(';', at)) != std::string_view::npos) {
        ++at;
        auto parameter = content_type.substr(at);
        parameter = parameter.substr(0, parameter.find(';'));
        while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t')) {
            parameter.remove_prefix(1);
        }
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !util::ascii_iequals(parameter.substr(0, equals), "charset")) {
            continue;
        }
        auto value = parameter.substr(equals + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return {};
}

// Refusals by the callbacks and stop requests arrive as libcurl's write and abort errors and land
// in the default branch. Callers therefore have to look at their own flags, such as
// body_too_large, before asking here.
[[nodiscard]] HttpFailureCause cause_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailureCause::timed_out;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
            return HttpFailureCause::could_not_connect;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpFailureCause::exchange_broke;
        default:
            return HttpFailureCause::other;
    }
}

// State of one stream_get call. The options and handlers are borrowed from the caller, which is
// enough because stream_get blocks until the transfer is over. The fields refused_status,
// too_large and abandoned say which check ended it.
struct Streamed {
    CURL* easy = nullptr;
    const HttpStreamOptions* options = nullptr;
    const HttpStreamHandlers* handlers = nullptr;
    std::stop_token stop;
    bool started = false;
    long refused_status = 0;
    bool too_large = false;
    bool abandoned = false;
    std::uint64_t received = 0;
};

// Calls on_start once the head is known; false when the exchange must end here.
bool start_stream(Streamed& streamed) {
    // Runs for each piece and once more after the transfer, so this guard keeps on_start to a
    // single call. It is set before the checks below, so a refused answer also counts as one whose
    // head arrived.
    if (streamed.started) {
        return true;
    }
    streamed.started = true;
    long status = 0;
    curl_easy_getinfo(streamed.easy, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so a 302 ends here just like a 404, and no byte of its body
    // reaches on_piece.
    if (status < 200 || status > 299) {
        streamed.refused_status = status;
        return false;
    }
    // libcurl reports -1 when the length is unknown, as for a chunked answer, and on_start then
    // gets no value. A known length of 0 is passed on as 0.
    curl_off_t length = -1;
    curl_easy_getinfo(streamed.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) {
        announced = static_cast<std::uint64_t>(length);
        if (*announced > streamed.options->max_bytes) {
            streamed.too_large = true;
            return false;
        }
    }
    if (!streamed.handlers->on_start(announced)) {
        streamed.abandoned = true;
        return false;
    }
    return true;
}

std::size_t take_stream_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto* streamed = static_cast<Streamed*>(user);
    const std::size_t length = size * count;
    try {
        if (!start_stream(*streamed)) {
            return 0;
        }
        // Needed besides the check of the announced length, since a chunked answer announces none.
        // The count never exceeds max_bytes, so the subtraction cannot wrap: with a limit of 100
        // and 90 received, a piece of 11 is refused before the handler sees it.
        if (length > streamed->options->max_bytes - streamed->received) {
            streamed->too_large = true;
            return 0;
        }
        streamed->received += length;
        if (!streamed->handlers->on_piece(std::string_view(data, length))) {
            streamed->abandoned = true;
            return 0;
        }
    } catch (...) {
        // A handler that throws counts as one that returned false. The exception stops here
        // because it must not cross libcurl's C code.
        streamed->abandoned = true;
        return 0;
    }
    return length;
}

int check_stream_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Streamed*>(user)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

// The handlers run on the calling thread, inside curl_easy_perform, so a slow handler holds up the
// transfer.
std::expected<void, HttpFailure> stream_get(std::string_view url, const HttpStreamOptions& options,
                                            const HttpStreamHandlers& handlers,
                                            std::stop_token stop) {
    if (auto ready = initialise_curl_once(); !ready) {
        return std::unexpected(HttpFailure{HttpFailureStage::no_answer, ready.error()});
    }
    std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        return std::unexpected(HttpFailure{HttpFailureStage::no_answer, "cannot create an HTTP handle"});
    }
    CURL* easy = handle.get();
    // A string_view need not end in a null character, which libcurl requires of an address, hence
    // the copy.
    const std::string address(url);
    // Zeroed so that the first character tells later whether libcurl wrote a message.
    std::array<char, CURL_ERROR_SIZE> error_text{};
    Streamed streamed{easy, &options, &handlers, stop};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // The star matches every host, so proxy variables in the environment have no effect.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads 0 as "use the default limit", so zero or a negative value is raised to 1 ms.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::chrono::milliseconds::rep>(options.connect_timeout.count(), 1)));
    // Together with the next option: a transfer slower than 1 byte per second for stall_limit
    // seconds fails with libcurl's timeout code.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_stream_piece);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &streamed);
    // Progress reporting is off by default, and the stop check would not be called without this.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_stream_stop);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &streamed);

    CURLcode code = curl_easy_perform(easy);
    // An empty body calls no piece: the head is looked at here.
    if (code == CURLE_OK && !start_stream(streamed)) {
        code = CURLE_WRITE_ERROR;
    }
    if (code == CURLE_OK) {
        return {};
    }
    HttpFailure failure;
    failure.stage = streamed.started ? HttpFailureStage::body_unreadable : HttpFailureStage::no_answer;
    // The recorded reasons come first, because libcurl's code for them is a mere write error. A
    // refused status and an abandoned download keep the default cause, other.
    if (streamed.refused_status != 0) {
        failure.message = "the server answered " + status_with_reason(streamed.refused_status);
    } else if (streamed.too_large) {
        failure.cause = HttpFailureCause::body_too_large;
        failure.message = "the download is larger than " + std::to_string(options.max_bytes) + " bytes";
    } else if (streamed.abandoned) {
        failure.message = "the download was abandoned";
    } else {
        failure.cause = code == CURLE_OPERATION_TIMEDOUT ? HttpFailureCause::timed_out : cause_of(code);
        failure.message = error_text[0] != '\0' ? std::string(error_text.data())
                                                : std::string(curl_easy_strerror(code));
    }
    return std::unexpected(std::move(failure));
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // The first match wins when a name is repeated; later ones can still be read from `headers`. A
    // header that is present but empty gives an empty string, not nullopt.
    for (const auto& [header_name, value] : headers) {
        if (util::ascii_iequals(header_name, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The constructor is private, so a client is first obtained through here. That is why send can use
// libcurl without checking the setup again.
std::expected<HttpClient, std::string> HttpClient::create(HttpClientOptions options) {
    if (auto ready = initialise_curl_once(); !ready) {
        return std::unexpected(std::move(ready.error()));
    }
    return HttpClient(options);
}

// Touches no member but the constant options and makes its own handle, so calls from several
// threads do not disturb each other. Connections are not kept for a later call.
std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request,
                                                         std::stop_token stop) const {
    std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        return std::unexpected(
            HttpFailure{HttpFailureStage::no_answer, "cannot create an HTTP handle"});
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) {
        lines.push_back(name + ": " + value);
    }
    // Without this curl announces "Expect: 100-continue" on larger bodies and waits.
    lines.emplace_back("Expect:");
    for (const std::string& line : lines) {
        // Append copies the line and returns the head of the list. On failure it returns null and
        // leaves the old list intact, still owned by `headers`.
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) {
            return std::unexpected(
                HttpFailure{HttpFailureStage::no_answer, "cannot build the request headers"});
        }
        // From the second line on, `extended` is the same pointer that `headers` already owns.
        // Ownership has to be given up first, or reset would free the list it is about to keep.
        headers.release();
        headers.reset(extended);
    }

    CURL* easy = handle.get();
    std::array<char, CURL_ERROR_SIZE> error_text{};
    Received received;
    received.stop = stop;
    received.max_body_bytes = options_.max_body_bytes;
    // Capped because long has 32 bits on some platforms, where a large count would not fit.
    const long timeout_ms = static_cast<long>(
        std::min<std::chrono::milliseconds::rep>(options_.timeout.count(), LONG_MAX));

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Zero would mean no limit at all to libcurl, so a timeout of zero or less becomes 1 ms.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms > 0 ? timeout_ms : 1L);
    if (options_.connect_timeout) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::max<std::chrono::milliseconds::rep>(
                             options_.connect_timeout->count(), 1)));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // With the size given, libcurl does not measure the body as a C string, so null bytes
        // inside it are sent and an empty body is sent as 0 bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer without copying, so the request must stay unchanged until
        // curl_easy_perform returns.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        // Changes the verb alone; the request's body is not given to libcurl on this path.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, take_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);
    // A default stop_token can never be triggered, so the progress callback is left off for it.
    if (stop.stop_possible()) {
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_stop);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &received);
    }

    const CURLcode code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &received.response.status);
    // A success code is not enough: the blank line after the headers must have been seen as well.
    if (code == CURLE_OK && received.head_complete) {
        return std::move(received.response);
    }
    HttpFailure failure;
    if (code == CURLE_OK) {
        failure.message = "the answer ended inside its headers";
        failure.cause = HttpFailureCause::exchange_broke;
    } else if (received.body_too_large) {
        // Names the origin alone, which leaves the path and query of the address out of the
        // message.
        failure.message = "Answer from " + origin_of_url(request.url) + " is larger than " +
                          std::to_string(options_.max_body_bytes) + " bytes";
        failure.cause = HttpFailureCause::body_too_large;
    } else {
        failure.cause = cause_of(code);
        failure.message = error_text[0] != '\0' ? std::string(error_text.data())
                                                : std::string(curl_easy_strerror(code));
    }
    failure.stage = received.head_complete ? HttpFailureStage::body_unreadable
                                           : HttpFailureStage::no_answer;
    return std::unexpected(std::move(failure));
}

std::string origin_of_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    const auto host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    return std::string(url.substr(0, url.find_first_of("/?#", host_start)));
}

std::string response_text(const HttpResponse& response) {
    const auto content_type = response.header("content-type");
    const std::string charset = content_type ? charset_of(*content_type) : std::string();
    // UTF-8 needs no conversion, just repair. Bodies above INT32_MAX bytes take the same way
    // because ICU counts lengths in 32-bit integers.
    if (charset.empty() || util::ascii_iequals(charset, "utf-8") ||
        util::ascii_iequals(charset, "utf8") || response.body.size() > INT32_MAX) {
        return util::replace_invalid_utf8(response.body);
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opened merely to learn whether ICU knows the charset, since the UnicodeString constructor
    // used below has no way to report an error.
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status) || converter == nullptr) {
        return util::replace_invalid_utf8(response.body);
    }
    ucnv_close(converter);
    const icu::UnicodeString decoded(response.body.data(),
                                     static_cast<int32_t>(response.body.size()), charset.c_str());
    std::string text;
    decoded.toUTF8String(text);
    return text;
}

std::string status_with_reason(long status) {
    struct Reason {
        long status;
        std::string_view phrase;
    };
    // The size must equal the number of entries. With fewer, the rest would be zero-filled, and a
    // status of 0 would match one of them and gain a trailing space.
    static constexpr std::array<Reason, 40> reasons{{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {507, "Insufficient Storage"},
        {511, "Network Authentication Required"},
    }};
    std::string text = std::to_string(status);
    // A status that is not in the table, such as 418, stays a bare number.
    for (const auto& reason : reasons) {
        if (reason.status == status) {
            text.append(" ").append(reason.phrase);
            break;
        }
    }
    return text;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    auto append_encoded = [&](std::string_view text) {
        for (const char character : text) {
            // Made unsigned because char may be signed: 0xC3 would otherwise be negative, and so
            // would the index into `digits`.
            const auto byte = static_cast<unsigned char>(character);
            if (is_unreserved_form_byte(byte)) {
                out.push_back(character);
            } else if (byte == ' ') {
                out.push_back('+');
            } else {
                out.push_back('%');
                // The high half comes first: "&" is 0x26, so digits[2] and digits[6] give "%26".
                // The pair "a b" and "x&y" becomes "a+b=x%26y".
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0F]);
            }
        }
    };
    bool first = true;
    for (const auto& [name, value] : pairs) {
        // The separator goes before each pair but the first, so no pairs give an empty string and
        // there is no trailing "&".
        if (!first) {
            out.push_back('&');
        }
        first = false;
        append_encoded(name);
        out.push_back('=');
        append_encoded(value);
    }
    return out;
}

}  // namespace zorvane::platform
