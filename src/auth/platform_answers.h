// The platform's answers to the sign-in (client registration, token endpoint, userinfo)
// and the one set of rules by which a token-endpoint answer becomes a token or a message.
//
// The answers are read strictly (records/record_text.h): keys in any order, unknown keys
// skipped, a named key given twice refused, nothing after the closing brace, messages
// ending with " at line {} column {}". `expires_in` must be a whole non-negative number.
//
// Messages never quote a token answer's body: a body may carry tokens (a refresh token in
// an error page, an access token beside an `error`), and messages reach the page and the
// logs. They carry the status and the answer's `error` and `error_description` only.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_table.h"
#include "src/platform/http_client.h"

namespace zorvane::auth {

struct RegisterResponse {
    std::string client_id;

    static const auto& record_table() {
        static const auto table = records::table(
            "RegisterResponse", records::key("client_id", &RegisterResponse::client_id));
        return table;
    }
};

struct TokenResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    // Lifetime of the access token in seconds.
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> id_token;
    std::optional<std::string> scope;
    std::optional<std::string> error;
    std::optional<std::string> error_description;

    static const auto& record_table() {
        static const auto table = records::table(
            "TokenResponse", records::key("access_token", &TokenResponse::access_token),
            records::key("refresh_token", &TokenResponse::refresh_token),
            records::key("expires_in", &TokenResponse::expires_in),
            records::key("id_token", &TokenResponse::id_token),
            records::key("scope", &TokenResponse::scope),
            records::key("error", &TokenResponse::error),
            records::key("error_description", &TokenResponse::error_description));
        return table;
    }
};

struct UserInfo {
    std::optional<std::string> sub;
    std::optional<std::string> email;
    std::optional<std::string> name;

    static const auto& record_table() {
        static const auto table =
            records::table("UserInfo", records::key("sub", &UserInfo::sub),
                           records::key("email", &UserInfo::email),
                           records::key("name", &UserInfo::name));
        return table;
    }
};

[[nodiscard]] std::expected<RegisterResponse, std::string> read_register_response(
    std::string_view body);
[[nodiscard]] std::expected<TokenResponse, std::string> read_token_response(std::string_view body);
// The body as bytes: ill-formed UTF-8 inside it refuses it.
[[nodiscard]] std::expected<UserInfo, std::string> read_user_info(std::string_view body);

struct TokenAnswerFailure {
    std::string message;
    // The platform answered definitely that the grant is no good (a 4xx answer naming an
    // `error`, such as invalid_grant): a stored session built on it can be dropped. Any
    // other failure (no answer, a time-out, a 5xx, a body that is not a token answer) may
    // pass, and must not sign the user out.
    bool refused = false;
};

// The outcome of a request to the token endpoint as a TokenResponse, accepted only with a
// 2xx status, no `error` and an `access_token`; otherwise one of:
//   "Token request failed: {client's message}"          nothing came back
//   "{client's message}"                                 the body could not be read
//   "Token endpoint returned: HTTP {status} ({reader's message})"   not a token answer
//   "Could not complete sign-in: {error_description, else error}"
//   "Could not complete sign-in: HTTP {status} without an access token" / "... without an error"
[[nodiscard]] std::expected<TokenResponse, TokenAnswerFailure> read_token_answer(
    const std::expected<platform::HttpResponse, platform::HttpFailure>& outcome);

}  // namespace zorvane::auth
