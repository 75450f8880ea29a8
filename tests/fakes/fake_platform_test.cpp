// The platform double's own sign-in rules, checked with a plain HTTP client.
#include "tests/fakes/fake_platform.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

namespace zorvane::fakes {
namespace {

// Percent-escapes what a URI inside a query or form must not carry as is.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '/' || c == '?' || c == '&' || c == '=') {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string challenge_of(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return fake_base64url(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

TEST(FakePlatform, CodeGrantWithPkceThenRotatingRefreshTokens) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());

    const std::string redirect = "http://127.0.0.1:5555/callback";
    auto registered = client.Post("/api/auth/oauth2/register",
                                  R"({"redirect_uris":[")" + redirect + R"("]})",
                                  "application/json");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 201);
    const std::string client_id = nlohmann::json::parse(registered->body)["client_id"];

    const std::string verifier = "a-verifier-of-enough-length-0123456789-abcdefgh";
    auto authorize = [&](const std::string& uri) {
        return client.Get("/api/auth/oauth2/authorize?response_type=code&client_id=" + client_id +
                          "&redirect_uri=" + escaped(uri) +
                          "&state=st-1&code_challenge=" + challenge_of(verifier) +
                          "&code_challenge_method=S256");
    };
    EXPECT_EQ(authorize("http://127.0.0.1:6666/callback")->status, 400);
    auto page = authorize(redirect);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 302);
    const std::string location = page->get_header_value("Location");
    ASSERT_TRUE(location.starts_with(redirect + "?code=")) << location;
    EXPECT_TRUE(location.ends_with("&state=st-1")) << location;
    const std::string code = location.substr(redirect.size() + 6, location.find('&') - redirect.size() - 6);

    auto exchange = [&](const std::string& with_verifier) {
        return client.Post("/api/auth/oauth2/token",
                           "grant_type=authorization_code&code=" + code + "&redirect_uri=" +
                               escaped(redirect) + "&client_id=" + client_id +
                               "&code_verifier=" + with_verifier,
                           "application/x-www-form-urlencoded");
    };
    EXPECT_EQ(exchange("wrong")->status, 400);
    // The code was spent by the failed attempt.
    EXPECT_EQ(exchange(verifier)->status, 400);

    auto second = authorize(redirect);
    const std::string location2 = second->get_header_value("Location");
    const std::string code2 = location2.substr(redirect.size() + 6, location2.find('&') - redirect.size() - 6);
    auto granted = client.Post("/api/auth/oauth2/token",
                               "grant_type=authorization_code&code=" + code2 + "&redirect_uri=" +
                                   escaped(redirect) + "&client_id=" +
                                   client_id + "&code_verifier=" + verifier,
                               "application/x-www-form-urlencoded");
    ASSERT_EQ(granted->status, 200) << granted->body;
    const auto tokens = nlohmann::json::parse(granted->body);
    EXPECT_EQ(tokens["expires_in"], 3600);

    const httplib::Headers bearer = {
        {"Authorization", "Bearer " + tokens["access_token"].template get<std::string>()}};
    auto info = client.Get("/api/auth/oauth2/userinfo", bearer);
    EXPECT_EQ(info->status, 200);
    EXPECT_EQ(nlohmann::json::parse(info->body)["email"], "ada@example.com");
    EXPECT_EQ(client.Get("/api/auth/oauth2/userinfo")->status, 401);

    auto refresh = [&](const std::string& token) {
        return client.Post("/api/auth/oauth2/token",
                           "grant_type=refresh_token&refresh_token=" + token + "&client_id=" + client_id,
                           "application/x-www-form-urlencoded");
    };
    const std::string first_refresh = tokens["refresh_token"];
    auto rotated = refresh(first_refresh);
    EXPECT_EQ(rotated->status, 200);
    EXPECT_NE(nlohmann::json::parse(rotated->body)["refresh_token"], first_refresh);
    auto reused = refresh(first_refresh);
    EXPECT_EQ(reused->status, 400);
    EXPECT_EQ(nlohmann::json::parse(reused->body)["error"], "invalid_grant");
    EXPECT_EQ((*platform)->request_count("token"), 5u);
}

TEST(FakePlatform, ScriptsReplaceTheHandlerOnceAndHangsEndOnStop) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value());
    (*platform)->oauth().set_token_shape({.expires_in = "3600.0", .refresh_token = false});
    (*platform)->script("token", PlatformAnswer::text(500, "down"));
    (*platform)->script("token", PlatformAnswer::hanging());
    const auto tokens = (*platform)->oauth().issue_tokens("c");
    httplib::Client client("127.0.0.1", (*platform)->port());
    client.set_read_timeout(0, 200'000);
    const std::string form = "grant_type=refresh_token&client_id=c&refresh_token=" + tokens.refresh_token;
    auto first = client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded");
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(first->body, "down");
    EXPECT_FALSE(client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded"));
    auto third = client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(third);
    EXPECT_NE(third->body.find("\"expires_in\":3600.0"), std::string::npos);
    EXPECT_EQ(third->body.find("refresh_token"), std::string::npos);
    (*platform)->stop();
}

}  // namespace
}  // namespace zorvane::fakes
