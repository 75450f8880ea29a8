// Who signed in: the platform's userinfo endpoint, and failing that the claims inside the
// ID token or the access token. Claims are read without checking any signature, so the
// identity found here is for showing the user who is signed in, never for deciding what
// anybody may do.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/auth/platform_answers.h"
#include "src/platform/http_client.h"

namespace zorvane::auth {

struct UserProfile {
    std::string user_id;
    std::string email;
    std::string name;
};

// The payload of a JSON Web Token (between its first and second ".", or everything after
// the first when there is no second), decoded from strict base64url without padding and
// parsed as JSON; nothing when any step fails.
[[nodiscard]] std::optional<nlohmann::json> decode_jwt_claims(std::string_view token);

// The profile from, in order: GET {api_origin}/api/auth/oauth2/userinfo with the access
// token as bearer token (used when `sub` and `email` are both non-empty), the ID token's
// claims, the access token's claims (each used when `sub` is a non-empty string); nothing
// when none of them gives one. Never fails otherwise. Blocks for the request.
[[nodiscard]] std::optional<UserProfile> fetch_user_profile(const platform::HttpClient& client,
                                                            std::string_view api_origin,
                                                            const TokenResponse& token,
                                                            std::stop_token stop = {});

}  // namespace zorvane::auth
