// A loopback HTTP forwarder that records the exact texts of TallyPrime calls. The request
// runner points a call's client at the relay and arms it with TallyPrime's real address;
// the relay forwards each request, hands the answer back and keeps both bodies as text
// until the runner takes them.
//
// Threads: one accept thread ("tally-relay") and one thread per client connection
// ("tally-relay-con"; Linux thread names hold 15 characters). The capture slot is guarded
// by one mutex, held only to arm, take, copy the target and append an exchange, never
// during network input or output. Only the holder of the gateway turn arms and takes.
#pragma once

#include <chrono>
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

struct RelayAvailability {
    bool available = false;
    std::uint16_t port = 0;
};

class CaptureRelay {
  public:
    // Listens on 127.0.0.1 on a port the system picks and starts the accept thread.
    // Nothing when the listener or the thread cannot be made.
    [[nodiscard]] static std::unique_ptr<CaptureRelay> start();
    ~CaptureRelay();
    CaptureRelay(const CaptureRelay&) = delete;
    CaptureRelay& operator=(const CaptureRelay&) = delete;

    [[nodiscard]] std::uint16_t port() const;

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
