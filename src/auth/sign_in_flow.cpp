/*
 * Carries one sign-in through as a straight sequence in which later steps reuse earlier results:
 * the listener's port goes into the redirect URI, that URI into the client registration, the
 * client id into the authorization URL, and the returned code into the token request. The redirect
 * URI and client id must reach the token request exactly as the authorization URL had them. A
 * failing step returns its message at once, and nothing is stored before the save near the end.
 */
#include "src/auth/sign_in_flow.h"

#include <array>

#include <openssl/sha.h>

#include "records/json_writer.h"
#include "src/auth/platform_answers.h"
#include "src/auth/platform_origin.h"
#include "src/auth/session_tokens.h"
#include "src/auth/sign_in_listener.h"
#include "src/auth/user_profile.h"
#include "src/util/base64.h"
#include "src/util/random_id.h"
#include "src/util/text.h"

namespace zorvane::auth {
namespace {

// The URL-safe alphabet without padding keeps to the characters PKCE permits in a verifier, which
// exclude '+', '/' and '='.
[[nodiscard]] std::string base64url(std::string_view bytes) {
    return util::encode_base64(bytes, util::Base64Alphabet::url_safe,
                               util::Base64Padding::unpadded);
}

// The registration body: its keys in byte order, compact.
[[nodiscard]] std::string registration_body(std::string_view redirect_uri) {
    // The literal pieces have no quotes around the redirect URI and the scope, so
    // append_json_string has to write them. Method "none" registers a public client, which holds
    // no secret; the PKCE verifier ties the code to this run instead.
    std::string body = R"({"application_type":"native","client_name":"Zorvane Sablewick",)"
                       R"("grant_types":["authorization_code","refresh_token"],"redirect_uris":[)";
    records::append_json_string(body, redirect_uri);
    body += R"(],"response_types":["code"],"scope":)";
    records::append_json_string(body, sign_in_scope);
    body += R"(,"token_endpoint_auth_method":"none"})";
    return body;
}

// Succeeds only on a status from 200 to 299 with a non-empty client id; everything else becomes a
// message.
[[nodiscard]] std::expected<std::string, std::string> register_client(
    const platform::HttpClient& client, std::string_view api_origin,
    std::string_view redirect_uri, std::stop_token stop) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::string(api_origin) + "/api/auth/oauth2/register";
    request.headers.emplace_back("content-type", "application/json");
    request.body = registration_body(redirect_uri);
    auto answer = client.send(request, stop);
    if (!answer) {
        if (answer.error().stage == platform::HttpFailureStage::no_answer) {
            return std::unexpected("Could not register with Quenhall: " + answer.error().message);
        }
        return std::unexpected(std::move(answer.error().message));
    }
    const std::string text = platform::response_text(*answer);
    // A refusal quotes only the start of the body, cut at quoted_body_characters, so a long error
    // page cannot flood the message.
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected("Quenhall refused client registration (" +
                               platform::status_with_reason(answer->status) + "): " +
                               util::take_chars(text, platform::quoted_body_characters));
    }
    auto registered = read_register_response(text);
    if (!registered) {
        return std::unexpected("Invalid registration response: " + registered.error());
    }
    if (registered->client_id.empty()) {
        return std::unexpected(std::string("Quenhall did not return a client id"));
    }
    return std::move(registered->client_id);
}

[[nodiscard]] std::string authorization_url(std::string_view api_origin,
                                            std::string_view client_id,
                                            std::string_view redirect_uri, std::string_view state,
                                            std::string_view challenge,
                                            const std::optional<std::string>& prompt) {
    // The verifier itself stays out of this URL. Only its hash goes along, and the token request
    // later proves knowledge of the verifier.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"response_type", "code"},
        {"client_id", std::string(client_id)},
        {"redirect_uri", std::string(redirect_uri)},
        {"scope", std::string(sign_in_scope)},
        {"state", std::string(state)},
        {"code_challenge", std::string(challenge)},
        {"code_challenge_method", "S256"},
        {"resource", std::string(api_origin)},
    };
    if (prompt && !prompt->empty()) {
        pairs.emplace_back("prompt", *prompt);
    }
    return std::string(api_origin) + "/api/auth/oauth2/authorize?" + platform::encode_form(pairs);
}

}  // namespace

// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, the shortest verifier
// PKCE permits, so fewer bytes would be too short.
std::string new_code_verifier() { return base64url(util::secure_random_bytes(32)); }

std::string pkce_challenge_s256(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash runs over the verifier's characters as sent, not over the 32 bytes behind them,
    // because the server hashes the text it receives.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::expected<AuthSession, std::string> sign_in_flow(const SessionAccess& access,
                                                     const SignInRequest& request,
                                                     const SignInServices& services,
                                                     std::stop_token stop) {
    const auto cancelled = [] { return std::unexpected(std::string(sign_in_cancelled_message)); };
    auto api_origin = check_platform_origin(request.api_origin);
    if (!api_origin) {
        return std::unexpected(std::move(api_origin.error()));
    }

    // The listener comes before registration because its port is part of the redirect URI being
    // registered. An early return below destroys it, which closes the port.
    auto listener = SignInListener::bind();
    if (!listener) {
        return std::unexpected("Could not start the local sign-in listener: " + listener.error());
    }
    const std::string redirect_uri =
        "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";

    auto client = build_auth_http_client(access.auth);
    if (!client) {
        return std::unexpected(std::move(client.error()));
    }
    auto client_id = register_client(*client, *api_origin, redirect_uri, stop);
    // Stop is tested before the result, so a request broken off by the stop reports the
    // cancellation and not a request failure. The two later requests keep the same order.
    if (stop.stop_requested()) {
        return cancelled();
    }
    if (!client_id) {
        return std::unexpected(std::move(client_id.error()));
    }

    const std::string verifier = new_code_verifier();
    const std::string state = util::new_uuid_v4();
    const std::string url = authorization_url(*api_origin, *client_id, redirect_uri, state,
                                              pkce_challenge_s256(verifier), request.prompt);
    if (auto opened = services.opener.open_url(url); !opened) {
        return std::unexpected("Could not open the browser: " + opened.error());
    }

    const std::optional<std::string_view> app_origin =
        request.app_origin ? std::optional<std::string_view>(*request.app_origin) : std::nullopt;
    // The 300 s start here, after registration and the opening of the browser, so time spent on
    // those is not taken from the user. No stop test follows, since the wait itself returns the
    // cancelled message.
    auto code = wait_for_sign_in_callback(
        *listener, state, app_origin,
        CallbackWait{services.clock, services.clock.now() + sign_in_wait, stop,
                     std::chrono::milliseconds(10'000)});
    if (!code) {
        return std::unexpected(std::move(code.error()));
    }
    // Runs before the code is exchanged, so the window comes forward even when a later step fails.
    if (services.focus_main_window) {
        services.focus_main_window();
    }

    platform::HttpRequest exchange;
    exchange.method = "POST";
    exchange.url = *api_origin + "/api/auth/oauth2/token";
    exchange.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    exchange.body = platform::encode_form({
        {"grant_type", "authorization_code"},
        {"code", *code},
        {"redirect_uri", redirect_uri},
        {"client_id", *client_id},
        {"code_verifier", verifier},
        {"resource", *api_origin},
    });
    auto token = read_token_answer(client->send(exchange, stop));
    if (stop.stop_requested()) {
        return cancelled();
    }
    if (!token) {
        return std::unexpected(std::move(token.error().message));
    }

    const auto profile = fetch_user_profile(*client, *api_origin, *token, stop);
    if (stop.stop_requested()) {
        return cancelled();
    }
    if (!profile) {
        return std::unexpected(
            std::string("Signed in, but Quenhall did not return a user profile"));
    }
    // A negative clock reading is raised to 0, so the session is never built with a time below
    // zero.
    auto session = build_stored_session(*api_origin, *client_id, *token, profile->user_id,
                                        profile->email, profile->name,
                                        std::max<std::int64_t>(access.auth.wall_clock_ms(), 0));
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    if (auto saved = save_stored_session(access, *session); !saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // Reached only after a successful save, so whatever it wakes can find the session in place.
    if (services.after_save) {
        services.after_save();
    }
    return stored_session_view(*session);
}

}  // namespace zorvane::auth
