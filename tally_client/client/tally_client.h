// The TallyPrime client and its one transport operation.
//
// A TallyClient owns its configuration, the gateway address built from it, the default
// request headers and the current-company cache. Building one checks that the HTTP
// library can serve it; sending is blocking and starts no threads: each call of
// send_tally_request makes its own HTTP handle, so one client may be used from several
// threads at once. The only part that changes after construction is the company cache,
// guarded by a lock of its own that is never held during a request.
//
// Attempts: a request is tried again only when an attempt failed before it could have
// reached TallyPrime (name not resolved, connection refused or impossible, the connection
// not made within the time-out). Once the body may have been sent, a time-out, a dropped
// connection or a broken answer ends the call: repeating an Import Data request could post
// the same voucher twice.
//
// The account password is only ever placed in its request header; it never appears in an
// error text.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tally_client/client/tally_client_config.h"
#include "tally_client/client/tally_sdk_error.h"

struct curl_slist;

namespace zorvane::tally_client {

// Waits between attempts on the calling thread. Tests inject their own to stay quick.
using RetryPause = std::function<void(std::chrono::milliseconds)>;

// The wait after every attempt that failed before reaching TallyPrime.
inline constexpr std::chrono::milliseconds kRetryPause{500};

class TallyClient;

// Builds a client from the configuration. Fails (Unexpected) only when the HTTP library
// cannot be set up. An empty `pause` sleeps on the calling thread.
[[nodiscard]] std::expected<TallyClient, TallySdkError> new_tally_client(TallyClientConfig config,
                                                                         RetryPause pause = {});

// Posts the request as UTF-16LE to the client's address and returns the decoded answer.
// Errors: Connection when no answer came (or no attempt is allowed), Http for an answer
// outside 200-299 or a body that could not be read, Unexpected for bytes that are not text.
[[nodiscard]] std::expected<std::string, TallySdkError> send_tally_request(
    const TallyClient& client, std::string_view request_xml);

class TallyClient {
  public:
    TallyClient(TallyClient&&) noexcept;
    TallyClient& operator=(TallyClient&&) noexcept;
    TallyClient(const TallyClient&) = delete;
    TallyClient& operator=(const TallyClient&) = delete;
    ~TallyClient();

    [[nodiscard]] const TallyClientConfig& config() const { return config_; }

    // "http://{host}:{port}": every request is posted to exactly this address.
    [[nodiscard]] const std::string& base_url() const { return base_url_; }

    // A copy of the cached current company, taken under the cache lock.
    [[nodiscard]] std::optional<std::string> cached_company() const;

    // Replaces the cached current company (whatever another caller stored meanwhile).
    void store_company(std::string company) const;

  private:
    friend std::expected<TallyClient, TallySdkError> new_tally_client(TallyClientConfig config,
                                                                      RetryPause pause);
    friend std::expected<std::string, TallySdkError> send_tally_request(
        const TallyClient& client, std::string_view request_xml);

    struct CompanyCache {
        std::mutex lock;
        std::optional<std::string> company;
    };
    struct HeaderListDeleter {
        void operator()(curl_slist* list) const;
    };

    TallyClient() = default;

    TallyClientConfig config_;
    std::string base_url_;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers_;
    RetryPause pause_;
    std::unique_ptr<CompanyCache> company_cache_;
};

}  // namespace zorvane::tally_client
