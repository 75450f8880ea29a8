/*
 * Plays an OAuth 2.0 authorization server with PKCE in memory, so that a client's sign-in can be
 * tested without a network service. The state links the steps: registering stores a client's
 * redirect URIs, authorizing checks them and stores a code with its challenge, and the token step
 * trades that code, or a refresh token, for new tokens that userinfo then accepts. Public members
 * and handlers take the one lock themselves, while the private helpers expect it to be held
 * already. Requests that fail a check get an OAuth-style JSON error, a plain 400, or an error
 * carried in the redirect.
 */
#include "tests/fakes/fake_platform_oauth.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

// Returns two lowercase digits per byte, so 8 bytes give 16 characters.
[[nodiscard]] std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : raw) {
        // The cast matters where char is signed: a byte such as 0xA7 would otherwise shift to a
        // negative index. Here it gives 10 and then 7, written "a7".
        hex.push_back(digits[static_cast<unsigned char>(byte) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(byte) & 0x0F]);
    }
    return hex;
}

// Returns the 32 raw digest bytes, not hex, because handle_token passes them straight to
// fake_base64url, which makes 43 characters of them.
[[nodiscard]] std::string sha256(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

[[nodiscard]] PlatformAnswer oauth_error(int status, std::string_view error,
                                         std::string_view description) {
    // The ordered JSON type keeps members in insertion order, so the written text is predictable.
    nlohmann::ordered_json body;
    body["error"] = error;
    body["error_description"] = description;
    return PlatformAnswer::json(status, body.dump());
}

// An unsigned JWT-shaped token carrying the user's claims.
[[nodiscard]] std::string claims_token(const PlatformUser& user, std::string_view kind,
                                       std::string_view id) {
    nlohmann::ordered_json header{{"alg", "none"}, {"typ", "JWT"}};
    // The id comes from next_id, so two tokens for the same user still differ and each gets its
    // own entry in the token maps.
    nlohmann::ordered_json claims{{"sub", user.sub},   {"email", user.email},
                                  {"name", user.name}, {"kind", kind},
                                  {"jti", id}};
    // The third part is a fixed word that fills the place of a signature, keeping the three
    // dot-separated parts a JWT reader splits on.
    return fake_base64url(header.dump()) + "." + fake_base64url(claims.dump()) + ".unsigned";
}

// Appends "?" or "&" and the pairs, percent-escaping everything but unreserved bytes.
[[nodiscard]] std::string with_query(std::string url,
                                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char digits[] = "0123456789ABCDEF";
    auto escape = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            // std::isalnum is undefined for negative values other than EOF, and the shift below
            // needs a value from 0 to 255, hence the unsigned byte. A space (0x20) comes out as
            // "%20".
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
                out.push_back(c);
            } else {
                out.push_back('%');
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0F]);
            }
        }
        return out;
    };
    // A redirect URI may already have a query: "app?x=1" continues with "&code=...", while "app"
    // continues with "?code=...". After the first pair the separator is "&" in both cases.
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : pairs) {
        url.push_back(separator);
        url += escape(name) + "=" + escape(value);
        separator = '&';
    }
    return url;
}

}  // namespace

// Collects bytes in a bit buffer and emits a symbol for each 6 bits. The single byte "M" (77)
// gives 77 >> 2 = 19, "T", and its last two bits, 01, are padded to 010000 = 16, "Q", so the
// result is "TQ". Empty input gives empty text.
std::string fake_base64url(std::string_view bytes) {
    static constexpr char symbols[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        // Old bits shifted off the top do no harm: at most 4 bits wait between bytes, so no more
        // than 12 are in use, and the 0x3F mask drops the rest.
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(symbols[(buffer >> bits) & 0x3F]);
        }
    }
    // Two or four bits are left over when the length is not a multiple of three; they are shifted
    // left to fill a last symbol, with no "=" added.
    if (bits > 0) {
        out.push_back(symbols[(buffer << (6 - bits)) & 0x3F]);
    }
    return out;
}

// Tokens issued earlier keep the old claims, but handle_userinfo answers with the new user even
// for them.
void FakeOAuth::set_user(PlatformUser user) {
    std::lock_guard guard(lock_);
    user_ = std::move(user);
}

PlatformUser FakeOAuth::user() const {
    std::lock_guard guard(lock_);
    return user_;
}

// Applies to answers from handle_token; issue_tokens ignores the shape and returns both tokens
// regardless.
void FakeOAuth::set_token_shape(TokenShape shape) {
    std::lock_guard guard(lock_);
    shape_ = std::move(shape);
}

void FakeOAuth::set_authorize_denial(std::optional<std::string> error,
                                     std::optional<std::string> description) {
    std::lock_guard guard(lock_);
    denial_error_ = std::move(error);
    denial_description_ = std::move(description);
}

// The caller must hold the lock, since the counter is shared. The counter keeps ids distinct
// within this object, and the random part makes them hard to predict; a result looks like "at-1-"
// followed by 16 hex digits.
std::string FakeOAuth::next_id(std::string_view prefix) {
    return std::string(prefix) + "-" + std::to_string(++counter_) + "-" + random_hex(8);
}

IssuedTokens FakeOAuth::issue_tokens(std::string_view client_id) {
    std::lock_guard guard(lock_);
    IssuedTokens tokens;
    tokens.access_token = claims_token(user_, "access", next_id("at"));
    tokens.refresh_token = next_id("rt");
    access_tokens_.insert(tokens.access_token);
    refresh_tokens_[tokens.refresh_token] = std::string(client_id);
    return tokens;
}

// Accepting the same token again overwrites its client, and makes it usable once more if it had
// been spent.
void FakeOAuth::accept_refresh_token(std::string_view refresh_token, std::string_view client_id) {
    std::lock_guard guard(lock_);
    refresh_tokens_[std::string(refresh_token)] = std::string(client_id);
}

void FakeOAuth::accept_access_token(std::string_view access_token) {
    std::lock_guard guard(lock_);
    access_tokens_.insert(std::string(access_token));
}

// Nothing here removes an access token, so one stays accepted after a refresh or a change of user.
bool FakeOAuth::accepts_access_token(std::string_view token) const {
    std::lock_guard guard(lock_);
    return access_tokens_.contains(std::string(token));
}

std::size_t FakeOAuth::registered_client_count() const {
    std::lock_guard guard(lock_);
    return clients_.size();
}

PlatformAnswer FakeOAuth::handle_register(const PlatformRequest& request) {
    // With exceptions turned off, malformed text yields a discarded value, which is tested next,
    // instead of a throw.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        return oauth_error(400, "invalid_client_metadata", "the body is not a JSON object");
    }
    const auto uris = body.find("redirect_uris");
    // Checking that every entry is a string here is what lets the loop below call
    // get<std::string>() without a type error being thrown.
    if (uris == body.end() || !uris->is_array() || uris->empty() ||
        !std::all_of(uris->begin(), uris->end(), [](const auto& uri) { return uri.is_string(); })) {
        return oauth_error(400, "invalid_redirect_uri", "redirect_uris must list texts");
    }
    // Taken only now because the checks above read nothing but the request; next_id and the client
    // map need it.
    std::lock_guard guard(lock_);
    const std::string client_id = next_id("client");
    Client client;
    for (const auto& uri : *uris) {
        client.redirect_uris.push_back(uri.get<std::string>());
    }
    clients_[client_id] = std::move(client);
    nlohmann::ordered_json answer{{"client_id", client_id},
                                  {"client_id_issued_at", 1765843200},
                                  {"redirect_uris", *uris},
                                  {"token_endpoint_auth_method", "none"}};
    return PlatformAnswer::json(201, answer.dump());
}

PlatformAnswer FakeOAuth::handle_authorize(const PlatformRequest& request) {
    const auto client_id = request.query_value("client_id");
    const auto redirect_uri = request.query_value("redirect_uri");
    std::lock_guard guard(lock_);
    // A missing client_id is treated like an unknown one, so both end in the same 400.
    const auto client = client_id ? clients_.find(*client_id) : clients_.end();
    if (client == clients_.end() || !redirect_uri ||
        std::find(client->second.redirect_uris.begin(), client->second.redirect_uris.end(),
                  *redirect_uri) == client->second.redirect_uris.end()) {
        // Never redirect to an address the client did not register.
        return PlatformAnswer::text(400, "unknown client or redirect URI");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto state = request.query_value("state");
    const auto challenge = request.query_value("code_challenge");
    // A configured denial comes before the checks of response type and challenge, but after those
    // of client and redirect URI, so even a denial goes only to a registered address.
    if (denial_error_) {
        pairs.emplace_back("error", *denial_error_);
        if (denial_description_) {
            pairs.emplace_back("error_description", *denial_description_);
        }
    } else if (request.query_value("response_type") != "code") {
        pairs.emplace_back("error", "unsupported_response_type");
    } else if (request.query_value("code_challenge_method") != "S256" || !challenge ||
               challenge->empty()) {
        pairs.emplace_back("error", "invalid_request");
        pairs.emplace_back("error_description", "an S256 code challenge is required");
    } else {
        const std::string code = next_id("code");
        // The code is stored with everything handle_token must compare later, the challenge
        // included, since the token request brings only the verifier.
        codes_[code] = Grant{*client_id, *redirect_uri, *challenge};
        pairs.emplace_back("code", code);
    }
    // Added for approvals and errors alike, so the client can match the redirect to its own
    // request.
    if (state) {
        pairs.emplace_back("state", *state);
    }
    return PlatformAnswer::redirect(with_query(*redirect_uri, pairs));
}

// The caller must hold the lock; the mutex is not recursive, so this cannot go through
// issue_tokens, which locks it again.
PlatformAnswer FakeOAuth::token_answer_locked(const std::string& client_id) {
    const std::string access_token = claims_token(user_, "access", next_id("at"));
    access_tokens_.insert(access_token);
    // The JSON is put together by hand so that expires_in goes in exactly as configured: "3600.0"
    // or a huge number could change if parsed and written again. The other values pass through
    // nlohmann::json, which quotes and escapes them.
    std::string body = "{\"access_token\":" + nlohmann::json(access_token).dump() +
                       ",\"token_type\":\"Bearer\"";
    if (shape_.expires_in) {
        body += ",\"expires_in\":" + *shape_.expires_in;
    }
    // With this off, a refresh leaves the client without a usable refresh token, as handle_token
    // has already erased the old one.
    if (shape_.refresh_token) {
        const std::string refresh_token = next_id("rt");
        refresh_tokens_[refresh_token] = client_id;
        body += ",\"refresh_token\":" + nlohmann::json(refresh_token).dump();
    }
    if (shape_.id_token) {
        body += ",\"id_token\":" + nlohmann::json(claims_token(user_, "id", next_id("id"))).dump();
    }
    if (shape_.scope) {
        body += ",\"scope\":" + nlohmann::json(*shape_.scope).dump();
    }
    body += "}";
    return PlatformAnswer::json(200, body);
}

PlatformAnswer FakeOAuth::handle_token(const PlatformRequest& request) {
    const auto grant_type = request.form_value("grant_type");
    const auto client_id = request.form_value("client_id").value_or("");
    std::lock_guard guard(lock_);
    if (grant_type == "refresh_token") {
        const auto token = request.form_value("refresh_token").value_or("");
        const auto found = refresh_tokens_.find(token);
        // A token presented by the wrong client is refused but not erased, so its rightful client
        // can still use it.
        if (found == refresh_tokens_.end() || found->second != client_id) {
            return oauth_error(400, "invalid_grant", "The refresh token is invalid or was already used.");
        }
        // Rotation: a refresh token works once.
        refresh_tokens_.erase(found);
        return token_answer_locked(client_id);
    }
    if (grant_type == "authorization_code") {
        const auto code = request.form_value("code").value_or("");
        const auto found = codes_.find(code);
        if (found == codes_.end()) {
            return oauth_error(400, "invalid_grant", "The authorization code is invalid or was already used.");
        }
        // Copied because erasing the entry would leave a reference into the map dangling.
        const Grant grant = found->second;
        // The code is spent before the client, redirect URI and verifier are compared, so a failed
        // attempt uses it up and a corrected retry gets invalid_grant.
        codes_.erase(found);
        if (grant.client_id != client_id ||
            request.form_value("redirect_uri").value_or("") != grant.redirect_uri) {
            return oauth_error(400, "invalid_grant", "The code was issued to another client or redirect URI.");
        }
        const auto verifier = request.form_value("code_verifier").value_or("");
        // Repeats the client's S256 step: hash the verifier, encode it without padding, and
        // compare texts. A challenge sent with "=" padding would therefore not match.
        if (fake_base64url(sha256(verifier)) != grant.challenge) {
            return oauth_error(400, "invalid_grant", "The code verifier does not match the challenge.");
        }
        return token_answer_locked(client_id);
    }
    // A missing grant_type ends here too, as an empty optional equals neither name.
    return oauth_error(400, "unsupported_grant_type", "Only authorization_code and refresh_token are supported.");
}

PlatformAnswer FakeOAuth::handle_userinfo(const PlatformRequest& request) {
    const auto token = request.bearer_token();
    std::lock_guard guard(lock_);
    // A missing bearer token and an unknown one get the same 401; tokens added through
    // accept_access_token pass like issued ones.
    if (!token || !access_tokens_.contains(*token)) {
        return oauth_error(401, "invalid_token", "The access token is not valid.");
    }
    nlohmann::ordered_json body{{"sub", user_.sub}, {"email", user_.email}, {"name", user_.name}};
    return PlatformAnswer::json(200, body.dump());
}

}  // namespace zorvane::fakes
