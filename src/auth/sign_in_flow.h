// One browser sign-in: register a client for this run, open the platform's authorization
// page in the browser (authorization code with PKCE S256 and a random state), wait up to
// 300 s for the browser to come back to the loopback listener, exchange the code, read the
// profile, save the session.
//
// The flow runs on the calling thread and stops at whatever it is waiting on (the
// listener, a request in flight) as soon as `stop` is requested; a stopped flow saves
// nothing. The session is saved in the last step, with no wait after it, so a flow that
// saved its session always answers it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/auth/stored_session.h"
#include "src/platform/clock.h"
#include "src/platform/opener.h"

namespace zorvane::auth {

inline constexpr std::string_view sign_in_scope = "openid profile email offline_access";
inline constexpr std::chrono::seconds sign_in_wait{300};

struct SignInRequest {
    // As the page passed them.
    std::string api_origin;
    std::optional<std::string> app_origin;
    std::optional<std::string> prompt;
};

struct SignInServices {
    // Opens the authorization page in the browser.
    platform::Opener& opener;
    // The 300 s wait for the browser is measured on this clock.
    platform::Clock& clock;
    // Brings the program's window forward once the browser came back; may be empty.
    std::function<void()> focus_main_window;
    // Runs once after the session is saved (the document worker's wake-up); may be empty.
    std::function<void()> after_save;
};

// A verifier of 32 bytes from the secure random source in base64url (43 characters).
[[nodiscard]] std::string new_code_verifier();
// base64url of SHA-256 of the verifier (43 characters), the S256 challenge.
[[nodiscard]] std::string pkce_challenge_s256(std::string_view verifier);

// The whole run; the AuthSession of the saved session, or the failure's message.
[[nodiscard]] std::expected<AuthSession, std::string> sign_in_flow(const SessionAccess& access,
                                                                   const SignInRequest& request,
                                                                   const SignInServices& services,
                                                                   std::stop_token stop);

}  // namespace zorvane::auth
