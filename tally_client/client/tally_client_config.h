// The settings of one TallyPrime client: where the gateway listens, the company to work
// on, the time-out and attempt count of each request, and the optional account pair.
// A plain value, copied freely; the client reads no environment variables, so everything
// it does is decided here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorvane::tally_client {

inline constexpr const char* relay_key_header = "X-Zorvane-Relay";

struct TallyClientConfig {
    std::string host = "localhost";
    std::uint16_t port = 9000;
    // Pre-fills the client's current-company cache.
    std::optional<std::string> current_company;
    // Limit of one HTTP attempt (connecting, sending and receiving), in whole seconds.
    std::uint64_t timeout_secs = 30;
    // Number of HTTP attempts per request, not additional attempts.
    std::uint32_t retries = 3;
    // Sent as "X-Tally-Account" and "X-Tally-Password", only when both are present.
    std::optional<std::string> tally_account;
    std::optional<std::string> tally_password;
    // Sent as "X-Zorvane-Relay" when present: the key a local forwarder in between asks of
    // every request it passes on.
    std::optional<std::string> relay_key;

    friend bool operator==(const TallyClientConfig&, const TallyClientConfig&) = default;
};

[[nodiscard]] TallyClientConfig default_tally_client_config();

}  // namespace zorvane::tally_client
