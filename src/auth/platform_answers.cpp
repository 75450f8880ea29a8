/*
 * Reads the platform's JSON answers into records and sorts token answers into a usable token or a
 * failure. A token answer passes through three gates: whether a response came, whether its body
 * reads as a token record, and whether status and fields together mean success. Only the last gate
 * can mark a failure as refused.
 */
#include "src/auth/platform_answers.h"

#include "records/record_text.h"
#include "src/util/text.h"

namespace zorvane::auth {

std::expected<RegisterResponse, std::string> read_register_response(std::string_view body) {
    return records::read_record_text<RegisterResponse>(body);
}

std::expected<TokenResponse, std::string> read_token_response(std::string_view body) {
    return records::read_record_text<TokenResponse>(body);
}

std::expected<UserInfo, std::string> read_user_info(std::string_view body) {
    return records::read_record_text<UserInfo>(body);
}

std::expected<TokenResponse, TokenAnswerFailure> read_token_answer(
    const std::expected<platform::HttpResponse, platform::HttpFailure>& outcome) {
    if (!outcome) {
        if (outcome.error().stage == platform::HttpFailureStage::no_answer) {
            return std::unexpected(
                TokenAnswerFailure{"Token request failed: " + outcome.error().message, false});
        }
        return std::unexpected(TokenAnswerFailure{outcome.error().message, false});
    }
    const long status = outcome->status;
    const std::string status_text = "HTTP " + platform::status_with_reason(status);
    auto token = read_token_response(platform::response_text(*outcome));
    if (!token) {
        return std::unexpected(TokenAnswerFailure{
            "Token endpoint returned: " + status_text + " (" + token.error() + ")", false});
    }
    const bool success = status >= 200 && status <= 299;
    // A 200 that carries both a token and an error is still a failure.
    if (success && !token->error && token->access_token) {
        return std::move(*token);
    }
    std::string detail;
    if (token->error_description) {
        detail = *token->error_description;
    } else if (token->error) {
        detail = *token->error;
    } else if (success) {
        detail = status_text + " without an access token";
    } else {
        detail = status_text + " without an error";
    }
    // A 400 with error "invalid_grant" and description "Expired" gives "Could not complete
    // sign-in: Expired" and refused true. The same body with status 500 leaves refused false, so
    // the stored session survives.
    const bool refused = status >= 400 && status <= 499 && token->error.has_value();
    return std::unexpected(TokenAnswerFailure{"Could not complete sign-in: " + detail, refused});
}

}  // namespace zorvane::auth
