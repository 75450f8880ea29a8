/*
 * Tests the parts of sign-in that work on plain values, without a network. read_token_answer turns
 * an HTTP response or a transport failure into a token or an error, and the error's "refused" flag
 * separates a rejected grant from other trouble. decode_jwt_claims reads the payload of a token as
 * JSON, and check_platform_origin returns a cleaned origin or one fixed message. Most tests are
 * tables of inputs with the exact result expected.
 */
#include "src/auth/platform_answers.h"

#include <gtest/gtest.h>

#include "src/auth/platform_origin.h"
#include "src/auth/user_profile.h"
#include "src/util/base64.h"

namespace zorvane::auth {
namespace {

// The content type is a parameter because the charset in it decides how the body is decoded.
platform::HttpResponse answer(long status, std::string body,
                              std::string content_type = "application/json") {
    platform::HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(content_type));
    response.body = std::move(body);
    return response;
}

// The refused flag is set only for a 4xx status whose JSON body names an error. A 503 with an
// error, a 200 with an error and a 403 without one all fail with the flag unset. An error wins
// over a token in the same body, and error_description is preferred to the short error code.
TEST(ReadTokenAnswer, AcceptsOnlyA2xxAnswerWithATokenAndNoError) {
    struct Case {
        long status;
        std::string body;
        std::string message;  // empty: accepted
        bool refused = false;
    };
    // For a body that cannot be parsed the message gives the status and the parser's position, not
    // the body. In the 3600.0 case the value starts after 41 characters and is six long, hence
    // column 47; with -1 it ends at 43. The repeated access_token key ends at 34, after 20
    // characters for the first field and 14 for the key.
    const Case cases[] = {
        {200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600,"scope":"s","x":[1]})", ""},
        {201, R"({"access_token":"at","expires_in":null})", ""},
        {400, R"({"error":"invalid_grant"})", "Could not complete sign-in: invalid_grant", true},
        {400, R"({"error":"invalid_grant","error_description":"Refresh token reused"})",
         "Could not complete sign-in: Refresh token reused", true},
        {401, R"({"error":"invalid_client","refresh_token":"rt-secret"})",
         "Could not complete sign-in: invalid_client", true},
        {200, R"({"access_token":"at","error":"temporarily_unavailable"})",
         "Could not complete sign-in: temporarily_unavailable"},
        {200, R"({"token_type":"Bearer"})",
         "Could not complete sign-in: HTTP 200 OK without an access token"},
        {403, R"({"access_token":"at-secret"})",
         "Could not complete sign-in: HTTP 403 Forbidden without an error"},
        {503, R"({"error":"temporarily_unavailable"})",
         "Could not complete sign-in: temporarily_unavailable"},
        {500, "upstream refresh_token=rt-secret failed",
         "Token endpoint returned: HTTP 500 Internal Server Error (expected value at line 1 "
         "column 1)"},
        {200, "<html>oops</html>",
         "Token endpoint returned: HTTP 200 OK (expected value at line 1 column 1)"},
        {200, R"({"access_token":"at-secret","expires_in":3600.0})",
         "Token endpoint returned: HTTP 200 OK (invalid type: floating point `3600.0`, expected "
         "u64 at line 1 column 47)"},
        {200, R"({"access_token":"at-secret","expires_in":-1})",
         "Token endpoint returned: HTTP 200 OK (invalid value: integer `-1`, expected u64 at "
         "line 1 column 43)"},
        {200, R"({"access_token":"a","access_token":"b"})",
         "Token endpoint returned: HTTP 200 OK (duplicate field `access_token` at line 1 column "
         "34)"},
    };
    for (const auto& test : cases) {
        const auto token = read_token_answer(answer(test.status, test.body));
        if (test.message.empty()) {
            ASSERT_TRUE(token.has_value()) << test.body << ": " << token.error().message;
            EXPECT_EQ(token->access_token, "at");
        } else {
            ASSERT_FALSE(token.has_value()) << test.body;
            EXPECT_EQ(token.error().message, test.message) << test.body;
            EXPECT_EQ(token.error().refused, test.refused) << test.body;
            // Several bodies hold token values with "secret" in them, so this shows that no
            // failure message repeats them.
            EXPECT_EQ(token.error().message.find("secret"), std::string::npos);
        }
    }
}

// A request without an answer gets the "Token request failed" prefix, while a body that broke off
// passes its text on unchanged. Having had no answer does not count as a refusal, so it cannot be
// mistaken for a rejected grant.
TEST(ReadTokenAnswer, FailuresOfTheExchangeItself) {
    const auto no_answer = read_token_answer(std::unexpected(
        platform::HttpFailure{platform::HttpFailureStage::no_answer, "Connection refused"}));
    EXPECT_EQ(no_answer.error().message, "Token request failed: Connection refused");
    EXPECT_FALSE(no_answer.error().refused);
    const auto cut = read_token_answer(std::unexpected(
        platform::HttpFailure{platform::HttpFailureStage::body_unreadable, "transfer closed"}));
    EXPECT_EQ(cut.error().message, "transfer closed");
}

// The single byte 0xE9 is an accented e in ISO-8859-1 but is not valid UTF-8 on its own, so the
// expected text appears only if the charset is honoured before parsing.
TEST(ReadTokenAnswer, TheBodyIsDecodedByItsCharset) {
    const auto token = read_token_answer(
        answer(400, "{\"error\":\"x\",\"error_description\":\"caf\xe9\"}",
               "application/json; charset=ISO-8859-1"));
    EXPECT_EQ(token.error().message, "Could not complete sign-in: caf\u00e9");
}

// Builds a token in three parts around the given claims; the first and last parts are fixed, since
// the tests vary only the payload.
std::string jwt(std::string_view claims) {
    return "eyJhbGciOiJub25lIn0." +
           util::encode_base64(claims, util::Base64Alphabet::url_safe,
                               util::Base64Padding::unpadded) +
           ".sig";
}

// The payload runs from the first dot to the second, or to the end when there is just one. It must
// be unpadded base64url and hold JSON, and any failure gives an empty result rather than an error
// text.
TEST(DecodeJwtClaims, ReadsThePayloadOnlyInStrictBase64url) {
    const auto claims = decode_jwt_claims(jwt(R"({"sub":"u1","email":"a@b"})"));
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ((*claims)["sub"], "u1");

    // One dot: everything after it is the payload.
    const std::string payload =
        util::encode_base64(R"({"sub":"u2"})", util::Base64Alphabet::url_safe,
                            util::Base64Padding::unpadded);
    EXPECT_EQ((*decode_jwt_claims("header." + payload))["sub"], "u2");

    const std::string padded =
        util::encode_base64(R"({"sub":"u"})", util::Base64Alphabet::url_safe,
                            util::Base64Padding::padded);
    // The claims are 11 bytes, which leaves two bytes over after three groups of three and so
    // needs one "=". Checking it here keeps the padding case below from passing for some other
    // reason.
    ASSERT_TRUE(padded.ends_with("="));
    const std::string refused[] = {
        "no-dot-at-all",
        "h." + padded + ".s",                                     // padding
        "h." + util::encode_base64(R"({"s":"?>?"})", util::Base64Alphabet::standard,
                                   util::Base64Padding::unpadded) + ".s",  // "/" or "+"
        "h.e30x.s",                                                // impossible length
        "h.bm90IGpzb24.s",                                         // "not json"
        "h..s",                                                    // empty payload
    };
    for (const auto& token : refused) {
        EXPECT_FALSE(decode_jwt_claims(token).has_value()) << token;
    }
}

TEST(PlatformOrigin, HttpsAnywhereHttpOnlyOnThisMachine) {
    struct Case {
        const char* origin;
        const char* accepted;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://platform.example", "https://platform.example"},
        {"  https://platform.example:8443/// ", "https://platform.example:8443"},
        {"https://platform.example/base", "https://platform.example/base"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
        {"http://localhost:4000/", "http://localhost:4000"},
        {"http://[::1]:4000", "http://[::1]:4000"},
        {"https://[2001:db8::1]", "https://[2001:db8::1]"},
        {"http://example.com", nullptr},
        {"http://127.0.0.2", nullptr},
        {"http://localhost.example.com", nullptr},
        {"HTTPS://platform.example", nullptr},
        {"ftp://platform.example", nullptr},
        {"", nullptr},
        {"https://", nullptr},
        {"https://user:pw@platform.example", nullptr},
        {"http://example.com@127.0.0.1", nullptr},
        {"https://platform.example?x=1", nullptr},
        {"https://platform.example/#frag", nullptr},
        {"https://platform.example:0", nullptr},
        {"https://platform.example:65536", nullptr},
        {"https://platform.example:", nullptr},
        {"https://plat form.example", nullptr},
        {"https://platform.example\\@evil", nullptr},
        {"http://127.0.0.1\n.evil", nullptr},
    };
    for (const auto& test : cases) {
        const auto checked = check_platform_origin(test.origin);
        if (test.accepted != nullptr) {
            ASSERT_TRUE(checked.has_value()) << test.origin;
            EXPECT_EQ(*checked, test.accepted);
        } else {
            ASSERT_FALSE(checked.has_value()) << test.origin;
            // Every refusal gives the same message, so callers learn that the origin was not
            // accepted but not which rule it broke.
            EXPECT_EQ(checked.error(), "Quenhall API origin must be an http(s) URL");
        }
    }
}

}  // namespace
}  // namespace zorvane::auth
