#include "tally_client/client/tally_client.h"

#include <algorithm>
#include <array>
#include <climits>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "src/util/numbers.h"
#include "tally_client/client/decode_tally_response.h"
#include "tally_client/client/large_buffer.h"
#include "tally_client/client/utf16_codec.h"

namespace zorvane::tally_client {
namespace {

// Never reserve more than this up front on a peer's say-so; the body still grows freely.
constexpr curl_off_t kLargestReservation = 256L * 1024 * 1024;

[[nodiscard]] std::expected<void, TallySdkError> initialise_curl_once() {
    static std::once_flag once;
    static CURLcode outcome = CURLE_OK;
    std::call_once(once, [] { outcome = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (outcome != CURLE_OK) {
        return std::unexpected(TallySdkError::unexpected(
            std::string("cannot initialise the HTTP library: ") + curl_easy_strerror(outcome)));
    }
    return {};
}

// Header values go out only when every byte is visible ASCII, a tab or above 0x7F; a value
// with control characters could split the request, so it is sent empty instead.
[[nodiscard]] bool is_sendable_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char byte) {
        const auto code = static_cast<unsigned char>(byte);
        return (code < 0x20 && code != '\t') || code == 0x7F;
    });
}

// curl's header syntax: "Name: value" sends the value, while "Name;" is the only way to
// send a header with an empty value ("Name:" alone would remove it).
[[nodiscard]] std::string header_line(std::string_view name, std::string_view value) {
    const bool blank = std::all_of(value.begin(), value.end(),
                                   [](char byte) { return byte == ' ' || byte == '\t'; });
    if (!is_sendable_header_value(value) || blank) {
        return std::string(name) + ";";
    }
    return std::string(name) + ": " + std::string(value);
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct ReceivedBody {
    CURL* handle = nullptr;
    std::string bytes;
    bool reserved = false;
    // Whether the blank line that ends the answer's headers arrived. curl reports success
    // for an answer cut off inside its headers; without this such an answer would read as
    // an empty success.
    bool headers_complete = false;
};

std::size_t note_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<ReceivedBody*>(user);
    const std::string_view line(data, size * count);
    if (line == "\r\n" || line == "\n") {
        body->headers_complete = true;
    }
    return size * count;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<ReceivedBody*>(user);
    const std::size_t length = size * count;
    // Exceptions must not cross libcurl; a failed allocation aborts the transfer and comes
    // back as a write error.
    try {
        if (!body->reserved) {
            body->reserved = true;
            curl_off_t announced = -1;
            if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0) {
                body->bytes.reserve(
                    static_cast<std::size_t>(std::min(announced, kLargestReservation)));
                advise_large_buffer(body->bytes.data(), body->bytes.capacity());
            }
        }
        body->bytes.append(data, length);
    } catch (...) {
        return 0;
    }
    return length;
}

enum class AttemptOutcome {
    // Status line and headers arrived, and the whole body was read.
    Answered,
    // An answer arrived but its body could not be read whole.
    BodyUnreadable,
    // Nothing can have reached TallyPrime: trying again is harmless.
    FailedBeforeContact,
    // The request may have reached TallyPrime: trying again could repeat its effect.
    FailedAfterContact,
};

struct Attempt {
    AttemptOutcome outcome = AttemptOutcome::FailedBeforeContact;
    long status = 0;
    std::string body;
    std::string failure;
};

[[nodiscard]] bool failed_before_contact(CURLcode code, CURL* handle) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return true;
        case CURLE_OPERATION_TIMEDOUT: {
            // A time-out while still connecting sent nothing.
            curl_off_t connected_after = 0;
            return curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected_after) ==
                       CURLE_OK &&
                   connected_after == 0;
        }
        default:
            return false;
    }
}

[[nodiscard]] long timeout_milliseconds(std::uint64_t seconds) {
    constexpr auto kLargest = static_cast<std::uint64_t>(LONG_MAX / 1000);
    return static_cast<long>(std::min(seconds, kLargest) * 1000);
}

// The address is put together from its parts so that a host text can only ever name a
// host: anything that would read as a path, user name or query is refused.
[[nodiscard]] std::expected<std::unique_ptr<CURLU, UrlDeleter>, std::string> gateway_address(
    const TallyClientConfig& config) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) {
        return std::unexpected(std::string("out of memory"));
    }
    const std::string port = util::format_unsigned(config.port);
    CURLUcode code = curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0);
    if (code == CURLUE_OK) {
        code = curl_url_set(url.get(), CURLUPART_HOST, config.host.c_str(), 0);
    }
    if (code == CURLUE_OK) {
        code = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0);
    }
    if (code != CURLUE_OK) {
        return std::unexpected(std::string("URL rejected: ") + curl_url_strerror(code));
    }
    return url;
}

[[nodiscard]] Attempt attempt_once(const TallyClientConfig& config, const curl_slist* headers,
                                   std::string_view body) {
    Attempt attempt;
    auto url = gateway_address(config);
    if (!url) {
        attempt.failure = std::move(url.error());
        return attempt;
    }
    std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        attempt.failure = "cannot create an HTTP handle";
        return attempt;
    }
    CURL* easy = handle.get();
    std::array<char, CURL_ERROR_SIZE> error_text{};
    ReceivedBody received{easy, {}, false};

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(easy, CURLOPT_CURLU, url->get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Straight to the gateway: no proxy from the environment, no redirects.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_milliseconds(config.timeout_secs));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    // Large reads keep multi-megabyte answers from costing one callback per 16 KiB.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, note_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);

    const CURLcode code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &attempt.status);
    if (code == CURLE_OK && !received.headers_complete) {
        attempt.outcome = AttemptOutcome::BodyUnreadable;
        attempt.failure = "the answer ended inside its headers";
        return attempt;
    }
    if (code == CURLE_OK) {
        attempt.outcome = AttemptOutcome::Answered;
        attempt.body = std::move(received.bytes);
        return attempt;
    }
    attempt.failure = error_text[0] != '\0' ? std::string(error_text.data())
                                            : std::string(curl_easy_strerror(code));
    if (attempt.status != 0) {
        attempt.outcome = AttemptOutcome::BodyUnreadable;
    } else if (failed_before_contact(code, easy)) {
        attempt.outcome = AttemptOutcome::FailedBeforeContact;
    } else {
        attempt.outcome = AttemptOutcome::FailedAfterContact;
    }
    return attempt;
}

}  // namespace

void TallyClient::HeaderListDeleter::operator()(curl_slist* list) const {
    curl_slist_free_all(list);
}

TallyClient::TallyClient(TallyClient&&) noexcept = default;
TallyClient& TallyClient::operator=(TallyClient&&) noexcept = default;
TallyClient::~TallyClient() = default;

std::optional<std::string> TallyClient::cached_company() const {
    std::lock_guard guard(company_cache_->lock);
    return company_cache_->company;
}

void TallyClient::store_company(std::string company) const {
    std::lock_guard guard(company_cache_->lock);
    company_cache_->company = std::move(company);
}

std::expected<TallyClient, TallySdkError> new_tally_client(TallyClientConfig config,
                                                           RetryPause pause) {
    if (auto ready = initialise_curl_once(); !ready) {
        return std::unexpected(std::move(ready.error()));
    }
    std::vector<std::string> lines = {
        "Content-Type: text/xml;charset=utf-16",
        "Cache-Control: no-cache",
        // Without this curl announces "Expect: 100-continue" on large bodies and waits.
        "Expect:",
    };
    if (config.tally_account && config.tally_password) {
        lines.push_back(header_line("X-Tally-Account", *config.tally_account));
        lines.push_back(header_line("X-Tally-Password", *config.tally_password));
    }
    if (config.relay_key) {
        lines.push_back(header_line(relay_key_header, *config.relay_key));
    }
    std::unique_ptr<curl_slist, TallyClient::HeaderListDeleter> headers;
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
        if (extended == nullptr) {
            return std::unexpected(
                TallySdkError::unexpected("cannot build the default request headers"));
        }
        headers.release();
        headers.reset(extended);
    }

    TallyClient client;
    client.base_url_ = "http://" + config.host + ":" + util::format_unsigned(config.port);
    client.company_cache_ = std::make_unique<TallyClient::CompanyCache>();
    client.company_cache_->company = config.current_company;
    client.config_ = std::move(config);
    client.headers_ = std::move(headers);
    client.pause_ = pause ? std::move(pause) : RetryPause([](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
    });
    return client;
}

std::expected<std::string, TallySdkError> send_tally_request(const TallyClient& client,
                                                             std::string_view request_xml) {
    if (client.config_.retries == 0) {
        return std::unexpected(TallySdkError::connection("Request failed"));
    }
    const std::string body = encode_utf16le(request_xml);

    Attempt attempt;
    for (std::uint32_t number = 1; number <= client.config_.retries; ++number) {
        attempt = attempt_once(client.config_, client.headers_.get(), body);
        if (attempt.outcome != AttemptOutcome::FailedBeforeContact) {
            break;
        }
        client.pause_(kRetryPause);
    }

    switch (attempt.outcome) {
        case AttemptOutcome::FailedBeforeContact:
        case AttemptOutcome::FailedAfterContact:
            return std::unexpected(TallySdkError::connection(std::move(attempt.failure)));
        case AttemptOutcome::BodyUnreadable:
            return std::unexpected(TallySdkError::http(std::move(attempt.failure)));
        case AttemptOutcome::Answered:
            break;
    }
    auto text = decode_tally_response(attempt.body);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (attempt.status < 200 || attempt.status > 299) {
        return std::unexpected(TallySdkError::http("HTTP " + util::format_integer(attempt.status) +
                                                   ": " + std::move(*text)));
    }
    return std::move(*text);
}

}  // namespace zorvane::tally_client
