/*
 * Finds out who signed in by trying sources in turn until one gives a profile. The userinfo
 * request comes first and needs both a subject and an e-mail address; the token claims come after
 * it and need only a subject. A source that fails gives nothing instead of an error, so the caller
 * learns that no profile was found but not why.
 */
#include "src/auth/user_profile.h"

#include "records/arguments.h"
#include "src/util/base64.h"

namespace zorvane::auth {
namespace {

[[nodiscard]] std::optional<UserProfile> profile_from_userinfo(const platform::HttpClient& client,
                                                               std::string_view api_origin,
                                                               const std::string& access_token,
                                                               std::stop_token stop) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::string(api_origin) + "/api/auth/oauth2/userinfo";
    request.headers.emplace_back("Authorization", "Bearer " + access_token);
    const auto answer = client.send(request, stop);
    if (!answer || answer->status < 200 || answer->status > 299) {
        return std::nullopt;
    }
    const auto info = read_user_info(answer->body);
    if (!info || !info->sub || info->sub->empty() || !info->email || info->email->empty()) {
        return std::nullopt;
    }
    // A profile without a name shows the e-mail address in its place.
    return UserProfile{*info->sub, *info->email, info->name ? *info->name : *info->email};
}

// The pointer refers into `claims` and is valid only while that object lives unchanged. A claim of
// another type, such as a numeric "sub", counts as absent.
[[nodiscard]] const std::string* string_claim(const nlohmann::json& claims, const char* name) {
    if (!claims.is_object()) {
        return nullptr;
    }
    const auto found = claims.find(name);
    if (found == claims.end() || !found->is_string()) {
        return nullptr;
    }
    return &found->get_ref<const std::string&>();
}

// Says whether a token's "name" claim may be used; when ignored, the e-mail address stands in for
// the name.
enum class NameClaim { consulted, ignored };

[[nodiscard]] std::optional<UserProfile> profile_from_claims(std::string_view token,
                                                             NameClaim name_claim) {
    const auto claims = decode_jwt_claims(token);
    if (!claims) {
        return std::nullopt;
    }
    const std::string* sub = string_claim(*claims, "sub");
    if (sub == nullptr || sub->empty()) {
        return std::nullopt;
    }
    UserProfile profile;
    profile.user_id = *sub;
    // The e-mail address is optional here: a token holding only "sub" gives a profile whose email
    // and name are both empty.
    if (const std::string* email = string_claim(*claims, "email")) {
        profile.email = *email;
    }
    const std::string* name =
        name_claim == NameClaim::consulted ? string_claim(*claims, "name") : nullptr;
    profile.name = name != nullptr ? *name : profile.email;
    return profile;
}

}  // namespace

std::optional<nlohmann::json> decode_jwt_claims(std::string_view token) {
    const auto first_dot = token.find('.');
    if (first_dot == std::string_view::npos) {
        return std::nullopt;
    }
    auto payload = token.substr(first_dot + 1);
    // "a.b.c" leaves "b". For "a.b" the find gives npos, and substr then keeps everything that is
    // left.
    payload = payload.substr(0, payload.find('.'));
    const auto bytes = util::decode_base64(payload, util::Base64Alphabet::url_safe,
                                           util::Base64Padding::unpadded);
    if (!bytes) {
        return std::nullopt;
    }
    auto claims = records::parse_arguments(*bytes);
    if (!claims) {
        return std::nullopt;
    }
    return std::move(*claims);
}

std::optional<UserProfile> fetch_user_profile(const platform::HttpClient& client,
                                              std::string_view api_origin,
                                              const TokenResponse& token, std::stop_token stop) {
    if (token.access_token) {
        if (auto profile = profile_from_userinfo(client, api_origin, *token.access_token, stop)) {
            return profile;
        }
    }
    if (token.id_token) {
        if (auto profile = profile_from_claims(*token.id_token, NameClaim::consulted)) {
            return profile;
        }
    }
    if (token.access_token) {
        // The access token is read last and without its name claim, so the name here is the e-mail
        // address or empty.
        return profile_from_claims(*token.access_token, NameClaim::ignored);
    }
    return std::nullopt;
}

}  // namespace zorvane::auth
