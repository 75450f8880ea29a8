// Keeping the stored session current and handing out its token.
//
// A session is due when its access token expires within 60 s (expiresAtMs <= now +
// 60,000). A refresh sends the refresh-token grant to the session's own origin, reads the
// user's profile again, and saves the new session. Concurrent callers are kept apart by
// AuthState::refresh_lock, held from the expiry test to the save; whoever waited for it
// reads the file again and finds the refreshed session, so ten callers make one token
// request, and a refresh token rotated by one caller is never sent again by another.
//
// The file is removed only when the platform definitely refuses the grant (a 4xx answer
// with an `error`) or when the session has no refresh token: a time-out, a network
// failure or a 5xx keeps the file, so a passing network fault does not sign the user out.
// A refresh writes or removes the file only when it still holds the session it started
// from, so a sign-out or a new sign-in that lands meanwhile is never undone.
//
// Everything here blocks the calling thread for at most two platform requests, each
// bounded by AuthState::request_timeout.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "src/auth/stored_session.h"
#include "src/platform/http_client.h"

namespace zorvane::auth {

inline constexpr std::string_view not_signed_in_message = "Not signed in";
inline constexpr std::string_view session_expired_message = "Session expired. Sign in again.";

// How long before its expiry a session counts as due.
inline constexpr std::int64_t refresh_margin_ms = 60'000;

// Registration, token and userinfo answers are small; nothing longer is read.
inline constexpr std::size_t sign_in_answer_bytes = 1024U * 1024U;

// The client for the platform's sign-in endpoints: one time limit for each whole request,
// answers of at most sign_in_answer_bytes.
[[nodiscard]] std::expected<platform::HttpClient, std::string> build_auth_http_client(
    const AuthState& auth);

// The session unchanged when it is not due; otherwise the refreshed one, already saved;
// otherwise the message. `session` is what the caller loaded.
[[nodiscard]] std::expected<StoredSession, std::string> refresh_session_and_profile(
    const SessionAccess& access, const StoredSession& session);

struct PlatformToken {
    std::string api_origin;
    std::string access_token;
};

// The origin and token of the current session, refreshed first when due; "Not signed in"
// without a session file; otherwise the message of the load or the refresh.
[[nodiscard]] std::expected<PlatformToken, std::string> fresh_access_token(
    const SessionAccess& access);

// The origin and token only while the session expires more than 60 s ahead; never
// refreshes, never touches the file.
[[nodiscard]] std::optional<PlatformToken> current_access_token(const SessionAccess& access);

}  // namespace zorvane::auth
