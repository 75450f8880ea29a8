// The loopback listener the browser comes back to after the platform's sign-in page:
// "http://127.0.0.1:{port}/callback". It is not a general HTTP server: it reads one
// request head from each connection (up to its blank line, at most 8 KiB, however many
// pieces it arrives in), answers it with a short page and "connection: close", and hands
// the outcome of the first request for /callback with the expected state back to the
// sign-in. Any page on this machine can send the browser here: a callback with another
// state (or none) gets its page and the wait goes on.
//
// It serves several connections side by side (at most a handful; the oldest is answered
// and dropped to make room), so a connection that sends nothing costs only its own 10 s
// read limit and can never hold off the browser's real callback until the deadline.
//
// Runs on the calling thread; a stop request wakes it at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/platform/clock.h"

namespace zorvane::auth {

inline constexpr std::string_view sign_in_timed_out_message =
    "Timed out waiting for sign-in. Return to the app and try again.";
inline constexpr std::string_view sign_in_cancelled_message = "Sign-in cancelled";

class SignInListener {
  public:
    // Binds 127.0.0.1 on a port the system chooses; the error is the system's message.
    [[nodiscard]] static std::expected<SignInListener, std::string> bind();

    SignInListener(SignInListener&& other) noexcept;
    SignInListener& operator=(SignInListener&& other) noexcept;
    SignInListener(const SignInListener&) = delete;
    SignInListener& operator=(const SignInListener&) = delete;
    ~SignInListener();

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] int descriptor() const { return descriptor_; }
    // After this the port refuses connections.
    void close();

  private:
    SignInListener(int descriptor, std::uint16_t port) : descriptor_(descriptor), port_(port) {}
    int descriptor_ = -1;
    std::uint16_t port_ = 0;
};

struct CallbackWait {
    platform::Clock& clock;
    // On `clock`.
    platform::Clock::time_point deadline;
    std::stop_token stop;
    std::chrono::milliseconds read_limit{10'000};
};

// Serves the listener until the first request for /callback with the expected state decides
// (the code, or the failure its query means), the deadline passes (sign_in_timed_out_message) or a stop is
// requested (sign_in_cancelled_message). Every request is answered before the outcome is
// returned; the listener and every open connection are closed when it returns.
[[nodiscard]] std::expected<std::string, std::string> wait_for_sign_in_callback(
    SignInListener& listener, std::string_view expected_state,
    std::optional<std::string_view> app_origin, const CallbackWait& wait);

}  // namespace zorvane::auth
