// A loopback HTTP forwarder that records the exact texts of TallyPrime calls. The request
// runner points a call's client at the relay and arms it with TallyPrime's real address;
// the relay forwards each request, hands the answer back and keeps both bodies as text
// until the runner takes them.
//
// Any local program can reach a loopback port, so the relay holds itself to the same rules
// as `zorvane serve`: every request must carry the key made at the relay's start (header
// "X-Zorvane-Relay", which only our own TallyPrime client is given and which is never
// passed on); a request head must arrive within 5 s with no pause over 3 s; at most 8
// connections are open at once (a new one closes the oldest that is only waiting for a
// head); a request's body is read only when its key is right, a call is armed and it
// announces at most 32 MiB. Refused requests are answered and their connection closed,
// their body never read.
//
// Threads: one accept thread ("tally-relay") and one thread per open connection
// ("tally-relay-con"; Linux thread names hold 15 characters), so at most 9. A thread that
// cannot be started closes its connection and nothing else. The capture slot is guarded
// by one mutex, held only to arm, take, copy the target and append an exchange, never
// during network input or output. Only the holder of the gateway turn arms and takes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally {

// The relay's own answer when it could not reach TallyPrime (or no call was waiting): a 502
// whose body begins with this text.
inline constexpr std::string_view relay_failure_prefix = "Tally relay: ";

struct RelayExchange {
    std::string request_text;
    std::string answer_text;
    std::uint64_t answer_bytes = 0;
};

struct RelayLimits {
    std::chrono::milliseconds head_deadline{5000};
    std::chrono::milliseconds idle{3000};
    std::size_t most_connections = 8;
    std::uint64_t most_request_body_bytes = 32ULL * 1024 * 1024;
};

struct RelayAvailability {
    bool available = false;
    std::uint16_t port = 0;
};

class CaptureRelay {
  public:
    // Listens on 127.0.0.1 on a port the system picks and starts the accept thread.
    // Nothing when the listener or the thread cannot be made.
    [[nodiscard]] static std::unique_ptr<CaptureRelay> start(RelayLimits limits = {});
    ~CaptureRelay();
    CaptureRelay(const CaptureRelay&) = delete;
    CaptureRelay& operator=(const CaptureRelay&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    // The key every request must carry, new at each start.
    [[nodiscard]] const std::string& key() const;

    // Arms the relay for one call, dropping whatever an earlier arming recorded.
    void arm(std::string target, std::chrono::milliseconds upstream_timeout);
    // The exchanges recorded since arming, leaving the relay disarmed. An exchange that
    // completes after this is recorded nowhere.
    [[nodiscard]] std::vector<RelayExchange> take_exchanges();

    struct Shared;

  private:
    explicit CaptureRelay(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

// The process's relay, started by the first caller; a relay that failed to start stays
// unavailable (nothing) for the rest of the process.
[[nodiscard]] CaptureRelay* process_capture_relay();
[[nodiscard]] RelayAvailability start_tally_relay();
void arm_relay(std::string target, std::chrono::milliseconds upstream_timeout);
[[nodiscard]] std::vector<RelayExchange> take_relay_exchanges();

}  // namespace zorvane::tally
