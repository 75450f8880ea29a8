// The signed-in session kept on disk: "oauth-session.json" in the data folder. There is no
// copy in memory; every operation reads the file afresh, so the file is the one truth
// shared by the commands, the document worker and the request-log uploader.
//
// The file holds tokens, so it is owner-only from the moment it exists: it is written to
// a temporary file created with mode 0600 in the same folder, flushed and renamed over the
// old one (never half-written, never readable by others even briefly), and the data
// folder is created 0700 when missing. Writes and removals hold AuthState::file_lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_table.h"
#include "src/auth/auth_state.h"
#include "src/auth/platform_answers.h"
#include "src/util/file_descriptor.h"

namespace zorvane::auth {

inline constexpr std::string_view session_file_name = "oauth-session.json";
inline constexpr std::string_view session_lock_file_name = "oauth-session.lock";

struct StoredSession {
    std::string access_token;
    // Absent when the platform gave none.
    std::optional<std::string> refresh_token;
    // When the access token expires, in milliseconds since the Unix epoch.
    std::int64_t expires_at_ms = 0;
    std::string email;
    // The e-mail address when the profile has no name.
    std::string name;
    std::string user_id;
    // The OAuth client registered at sign-in; later refreshes use it.
    std::string client_id;
    // The platform origin every platform path is formed under.
    std::string api_origin;
    // Empty when the token endpoint granted none.
    std::string scope;

    friend bool operator==(const StoredSession&, const StoredSession&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "StoredSession", records::key("accessToken", &StoredSession::access_token),
            records::key("refreshToken", &StoredSession::refresh_token),
            records::key("expiresAtMs", &StoredSession::expires_at_ms),
            records::key("email", &StoredSession::email),
            records::key("name", &StoredSession::name),
            records::key("userId", &StoredSession::user_id),
            records::key("clientId", &StoredSession::client_id),
            records::key("apiOrigin", &StoredSession::api_origin),
            records::key("scope", &StoredSession::scope));
        return table;
    }
};

// What the page sees of the session: the refresh token, client id and scope stay here.
struct AuthSession {
    std::string email;
    std::string name;
    std::string user_id;
    std::int64_t expires_at_ms = 0;
    std::string access_token;
    std::string api_origin;

    static const auto& record_table() {
        static const auto table = records::table(
            "AuthSession", records::key("email", &AuthSession::email),
            records::key("name", &AuthSession::name),
            records::key("userId", &AuthSession::user_id),
            records::key("expiresAtMs", &AuthSession::expires_at_ms),
            records::key("accessToken", &AuthSession::access_token),
            records::key("apiOrigin", &AuthSession::api_origin));
        return table;
    }
};

// Where the session lives: the subsystem's state and the data folder the shell resolved.
struct SessionAccess {
    AuthState& auth;
    std::filesystem::path data_folder;
};

// The session file's path; creates the data folder (0700) and its parents when missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> stored_session_path(
    const SessionAccess& access);

// No session when the file does not exist; the reader's or file system's message when it
// cannot be read or is not a StoredSession.
[[nodiscard]] std::expected<std::optional<StoredSession>, std::string> load_stored_session(
    const SessionAccess& access);

[[nodiscard]] std::expected<void, std::string> save_stored_session(const SessionAccess& access,
                                                                   const StoredSession& session);

// Removes the file; a missing file is success.
[[nodiscard]] std::expected<void, std::string> delete_stored_session(const SessionAccess& access);

// Writes `replacement` (or removes the file when it is none) only when the file still holds
// `expected`, deciding and writing under AuthState::file_lock; answers whether it did. A
// refresh uses it so that a sign-out or a new sign-in that landed during its requests is
// never overwritten or removed.
[[nodiscard]] std::expected<bool, std::string> replace_stored_session_if_unchanged(
    const SessionAccess& access, const StoredSession& expected,
    const std::optional<StoredSession>& replacement);

// Held by a refresh from its second read of the file to its save: an exclusive flock on
// "oauth-session.lock" beside the session file, so that a refresh in another process (the
// window, `serve`, a `zorvane call`) waits for it and then finds the session it saved instead
// of sending the refresh token it has just rotated. The session file itself is replaced by a
// rename, so the lock lives on a file of its own that is never replaced. Waits as long as the
// other refresh takes (its requests are bounded); the kernel lets go when a holder dies.
[[nodiscard]] std::expected<util::FileDescriptor, std::string> lock_session_for_refresh(
    const SessionAccess& access);

// The file's text: two-space indentation, one key per line, no final line break.
[[nodiscard]] std::string stored_session_text(const StoredSession& session);

// The session a token answer gives. `now_ms` is the wall clock; the expiry is
// now + expires_in seconds (one hour without it), saturating at the largest time instead
// of overflowing. "Missing access token" when the answer has none.
[[nodiscard]] std::expected<StoredSession, std::string> build_stored_session(
    std::string_view api_origin, std::string_view client_id, const TokenResponse& token,
    std::string_view user_id, std::string_view email, std::string_view name,
    std::int64_t now_ms);

[[nodiscard]] AuthSession stored_session_view(const StoredSession& session);

// One compact JSON object: email, name, userId, expiresAtMs, accessToken, apiOrigin.
[[nodiscard]] std::string serialize_auth_session(const AuthSession& session);

}  // namespace zorvane::auth
