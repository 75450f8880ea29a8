// The sign-in side of the platform double: client registration, the authorization page
// (answered at once with a redirect), the token endpoint for both grants, and userinfo.
//
// What it checks, as a strict platform would:
// - register: a JSON object with a non-empty `redirect_uris` array of texts → 201 and a new
//   `client_id`;
// - authorize: a known client, one of its redirect URIs, response_type "code", an S256
//   challenge → 302 to the redirect URI with `code` and `state` (or, when told to deny, with
//   `error`, `error_description` and `state`);
// - token, authorization_code: a known unused code, the same client and redirect URI, and
//   base64url(SHA-256(code_verifier)) equal to the remembered challenge;
// - token, refresh_token: a known refresh token of that client that was not used before;
//   it is rotated (the old one is refused from then on, "invalid_grant");
// - userinfo: a bearer token the double issued → the user's `sub`, `email`, `name`.
//
// Access and ID tokens are JWT-shaped (unsigned) with the user's claims, so a client can
// fall back to them. TokenShape changes how successful token answers are written (to test
// the client's reading of `expires_in` and a missing refresh token). Every member may be
// called from any thread; one lock guards the model.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;

struct PlatformUser {
    std::string sub = "user-7f3a";
    std::string email = "ada@example.com";
    std::string name = "Ada Lovelace";
};

struct TokenShape {
    // The JSON text written as `expires_in` ("3600", "3600.0", "0", "-1", "null", a huge
    // number), or nothing to leave the key out.
    std::optional<std::string> expires_in = "3600";
    bool refresh_token = true;
    bool id_token = true;
    std::optional<std::string> scope = "openid profile email offline_access";
};

struct IssuedTokens {
    std::string access_token;
    std::string refresh_token;
};

class FakeOAuth {
  public:
    void set_user(PlatformUser user);
    [[nodiscard]] PlatformUser user() const;
    void set_token_shape(TokenShape shape);

    // The authorization page denies: the redirect carries `error` (and `error_description`
    // when given) instead of a code. Nothing: it approves again.
    void set_authorize_denial(std::optional<std::string> error,
                              std::optional<std::string> description = std::nullopt);

    // Tokens for `client_id` as if the user had signed in; the refresh token is accepted once.
    [[nodiscard]] IssuedTokens issue_tokens(std::string_view client_id);
    // Accepts `refresh_token` (once) for `client_id`, for sessions made outside the double.
    void accept_refresh_token(std::string_view refresh_token, std::string_view client_id);
    // Accepts `access_token` as if the double had issued it, for clients given a fixed token.
    void accept_access_token(std::string_view access_token);

    [[nodiscard]] std::size_t registered_client_count() const;
    // True for an access token the double issued (the platform's other endpoints check it).
    [[nodiscard]] bool accepts_access_token(std::string_view token) const;

    // The handlers (fake_platform.cpp routes to them).
    [[nodiscard]] PlatformAnswer handle_register(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_authorize(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_token(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_userinfo(const PlatformRequest& request);

  private:
    struct Client {
        std::vector<std::string> redirect_uris;
    };
    struct Grant {
        std::string client_id;
        std::string redirect_uri;
        std::string challenge;
    };

    [[nodiscard]] PlatformAnswer token_answer_locked(const std::string& client_id);
    [[nodiscard]] std::string next_id(std::string_view prefix);

    mutable std::mutex lock_;
    PlatformUser user_;
    TokenShape shape_;
    std::optional<std::string> denial_error_;
    std::optional<std::string> denial_description_;
    std::uint64_t counter_ = 0;
    std::unordered_map<std::string, Client> clients_;
    std::unordered_map<std::string, Grant> codes_;
    // Refresh token → client id, while unused.
    std::unordered_map<std::string, std::string> refresh_tokens_;
    std::set<std::string> access_tokens_;
};

// base64url without padding, the double's own.
[[nodiscard]] std::string fake_base64url(std::string_view bytes);

}  // namespace zorvane::fakes
