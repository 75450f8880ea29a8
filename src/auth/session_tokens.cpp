/*
 * Hands out the stored session and its access token, renewing them at the platform when the expiry
 * is near. A refresh tests the expiry, takes the in-process lock and then the one across
 * processes, reads the file again, sends the request, and saves only if the file still holds the
 * session it started from. The file is the single source of truth: whenever it changed meanwhile,
 * its content is returned in place of the refresh's own result.
 */
#include "src/auth/session_tokens.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "src/auth/platform_answers.h"
#include "src/auth/platform_origin.h"
#include "src/auth/user_profile.h"

namespace zorvane::auth {
namespace {

// Now on the wall clock; a clock that reads before the epoch counts as 0.
[[nodiscard]] std::int64_t now_ms(const AuthState& auth) {
    return std::max<std::int64_t>(auth.wall_clock_ms(), 0);
}

// A session expiring exactly at the edge of the margin counts as due. The upper limit is tested
// before adding because signed overflow is undefined.
[[nodiscard]] bool is_due(const StoredSession& session, std::int64_t now) {
    const std::int64_t latest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t due_until = now > latest - refresh_margin_ms ? latest : now + refresh_margin_ms;
    return session.expires_at_ms <= due_until;
}

// The session must have a refresh token, as it is dereferenced unchecked; the caller tests this
// first.
[[nodiscard]] platform::HttpRequest refresh_request(const StoredSession& session) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = session.api_origin + "/api/auth/oauth2/token";
    request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    request.body = platform::encode_form({
        {"grant_type", "refresh_token"},
        {"refresh_token", *session.refresh_token},
        {"client_id", session.client_id},
        {"resource", session.api_origin},
    });
    return request;
}

// What the file holds after a refresh found it changed under its feet: a sign-out (no
// session) or a new sign-in (that session) landed while the refresh was talking to the
// platform, and the file wins.
[[nodiscard]] std::expected<StoredSession, std::string> session_now_held(
    const SessionAccess& access) {
    auto held = load_stored_session(access);
    if (!held) {
        return std::unexpected(std::move(held.error()));
    }
    if (!*held) {
        return std::unexpected(std::string(not_signed_in_message));
    }
    return std::move(**held);
}

}  // namespace

std::expected<platform::HttpClient, std::string> build_auth_http_client(const AuthState& auth) {
    platform::HttpClientOptions options;
    options.timeout = auth.request_timeout;
    options.max_body_bytes = sign_in_answer_bytes;
    return platform::HttpClient::create(options);
}

// The caller's session serves only for the first expiry test; everything after the locks works on
// the copy read from the file. Returns the session unchanged when it is not due.
std::expected<StoredSession, std::string> refresh_session_and_profile(
    const SessionAccess& access, const StoredSession& session) {
    if (!is_due(session, now_ms(access.auth))) {
        return session;
    }
    // Held until return, network requests included, so other threads with a due session wait here
    // instead of sending the same refresh token again.
    std::lock_guard refreshing(access.auth.refresh_lock);
    const auto across_processes = lock_session_for_refresh(access);
    if (!across_processes) {
        return std::unexpected(across_processes.error());
    }
    // Whoever held the locks before, here or in another process, may have refreshed (or
    // removed) the session meanwhile: the file says, and a newer token found there is used.
    auto current = session_now_held(access);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // Of two callers that find the session due together, the second gets the lock after the first
    // has saved, sees the later expiry here and returns without a request.
    if (!is_due(*current, now_ms(access.auth))) {
        return current;
    }
    // A due session without a refresh token cannot be renewed, so it is removed, unless the file
    // changed since it was read.
    if (!current->refresh_token) {
        auto removed = replace_stored_session_if_unchanged(access, *current, std::nullopt);
        if (!removed) {
            return std::unexpected(std::move(removed.error()));
        }
        return std::unexpected(std::string(session_expired_message));
    }
    // The refresh token goes only to an origin a sign-in could have accepted.
    if (auto origin = check_platform_origin(current->api_origin); !origin) {
        return std::unexpected(std::move(origin.error()));
    }
    auto client = build_auth_http_client(access.auth);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto token = read_token_answer(client->send(refresh_request(*current)));
    if (!token) {
        // Only a definite refusal drops the stored session. After a time-out or a 5xx it stays,
        // and a later call can try again.
        if (token.error().refused) {
            auto removed = replace_stored_session_if_unchanged(access, *current, std::nullopt);
            if (!removed) {
                return std::unexpected(std::move(removed.error()));
            }
        }
        return std::unexpected(std::move(token.error().message));
    }
    const auto profile = fetch_user_profile(*client, current->api_origin, *token);
    // A failed profile request does not fail the refresh: the identity already stored is carried
    // over beside the new tokens.
    const UserProfile identity =
        profile ? *profile : UserProfile{current->user_id, current->email, current->name};
    auto refreshed =
        build_stored_session(current->api_origin, current->client_id, *token, identity.user_id,
                             identity.email, identity.name, now_ms(access.auth));
    if (!refreshed) {
        return std::unexpected(std::move(refreshed.error()));
    }
    // The token endpoint may leave out the refresh token when the old one stays valid; without
    // this copy the next refresh would find none and remove the session.
    if (!refreshed->refresh_token) {
        refreshed->refresh_token = current->refresh_token;
    }
    auto saved = replace_stored_session_if_unchanged(access, *current, *refreshed);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // False means a sign-out or a new sign-in landed during the request. The tokens just received
    // are dropped, so a signed-out user is not signed in again.
    if (!*saved) {
        return session_now_held(access);
    }
    return std::move(*refreshed);
}

// May block on the refresh locks and the network; each failure comes back as a message.
std::expected<PlatformToken, std::string> fresh_access_token(const SessionAccess& access) {
    auto loaded = load_stored_session(access);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    if (!*loaded) {
        return std::unexpected(std::string(not_signed_in_message));
    }
    auto session = refresh_session_and_profile(access, **loaded);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    // The bearer token goes only to an origin a sign-in could have accepted.
    if (auto origin = check_platform_origin(session->api_origin); !origin) {
        return std::unexpected(std::move(origin.error()));
    }
    return PlatformToken{std::move(session->api_origin), std::move(session->access_token)};
}

// Never refreshes and sends nothing: a session that is missing, unreadable, due or of a refused
// origin gives an empty result, with no reason told.
std::optional<PlatformToken> current_access_token(const SessionAccess& access) {
    auto loaded = load_stored_session(access);
    if (!loaded || !*loaded) {
        return std::nullopt;
    }
    const StoredSession& session = **loaded;
    if (is_due(session, now_ms(access.auth)) || !check_platform_origin(session.api_origin)) {
        return std::nullopt;
    }
    return PlatformToken{session.api_origin, session.access_token};
}

}  // namespace zorvane::auth
