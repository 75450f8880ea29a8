/*
 * Runs the session refresh, the two access-token readers and the profile lookup against the
 * platform double, with the wall clock standing still at the harness's value. Each test builds its
 * own SessionHarness, and most sign in with an expiry written relative to harness.now, script an
 * answer for an endpoint where the default won't do, and then make the call. A result is checked
 * in up to three places that have to agree: the returned value, the session file and the double's
 * request log. Scripts, token shapes and timeouts must be set before the call that is to meet
 * them, and a scripted answer serves one request.
 */
#include "src/auth/session_tokens.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/auth/user_profile.h"
#include "tests/src/auth/session_harness.h"
#include "tests/support/peak_memory.h"

namespace zorvane::auth {
namespace {

using fakes::PlatformAnswer;

// A session is due when at most 60'000 ms are left. With 60'001 ms left the caller gets its own
// session back, and one millisecond less starts a refresh.
TEST(SessionRefresh, DueAtExactlyOneMinuteBeforeExpiryNotAMillisecondLater) {
    SessionHarness harness;
    const auto not_due = harness.sign_in(harness.now + 60'001);
    auto kept = refresh_session_and_profile(harness.access(), not_due);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(*kept, not_due);
    // Signing in through the harness issues tokens directly on the double and leaves no request in
    // its log, so zero here means the refresh sent nothing.
    EXPECT_EQ(harness.platform->requests().size(), 0u);

    // This overwrites the file of the first sign-in, so the file and the session passed in agree
    // again.
    const auto due = harness.sign_in(harness.now + 60'000);
    auto refreshed = refresh_session_and_profile(harness.access(), due);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_EQ(harness.platform->request_count("token"), 1u);
    // Both tokens rotate. The new refresh token has to be saved, since the old one works only
    // once.
    EXPECT_NE(refreshed->access_token, due.access_token);
    EXPECT_NE(refreshed->refresh_token, due.refresh_token);
    // The clock does not move, so the expiry can be checked exactly: 1'800'000'000'000 plus a
    // lifetime of 3600 seconds is 1'800'003'600'000.
    EXPECT_EQ(refreshed->expires_at_ms, harness.now + 3'600'000);
    // The harness saved the scope as "openid", so this value can only come from the token answer.
    EXPECT_EQ(refreshed->scope, "openid profile email offline_access");
    EXPECT_EQ(refreshed->client_id, "client-a");
    // The profile is read again from userinfo.
    EXPECT_EQ(refreshed->user_id, "user-7f3a");
    EXPECT_EQ(refreshed->email, "ada@example.com");
    EXPECT_EQ(refreshed->name, "Ada Lovelace");
    // What the caller gets and what the file holds must be the same session, or the next caller
    // would start from outdated tokens.
    EXPECT_EQ(harness.stored(), *refreshed);

    // The request is the refresh-token grant of the session's own client and origin.
    const auto request = harness.platform->requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    // A vector of pairs rather than a map, so the comparison also fixes the order of the fields
    // and would notice an extra or repeated one.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"grant_type", "refresh_token"},
        {"refresh_token", *due.refresh_token},
        {"client_id", "client-a"},
        {"resource", harness.platform->origin()},
    };
    EXPECT_EQ(request.form(), form);
}

TEST(SessionRefresh, WithoutARefreshTokenTheFileGoes) {
    SessionHarness harness;
    auto session = harness.sign_in(harness.now);
    session.refresh_token = std::nullopt;
    // The harness saved the session with its refresh token. The file has to lose it too, because a
    // refresh also looks at the stored session and not just at the one passed in.
    ASSERT_TRUE(save_stored_session(harness.access(), session).has_value());
    const auto refreshed = refresh_session_and_profile(harness.access(), session);
    EXPECT_EQ(refreshed.error(), "Session expired. Sign in again.");
    EXPECT_FALSE(std::filesystem::exists(harness.session_file()));
    // With nothing to exchange, the expired session is dropped without asking the platform.
    EXPECT_EQ(harness.platform->requests().size(), 0u);
}

// A platform that answers a token request with 64 MiB costs the program at most the 1 MiB
// cap: reading stops there, whatever the status, and the session is kept.
TEST(SessionRefresh, AHugeTokenAnswerIsCutAtTheCap) {
    constexpr std::uint64_t huge = 64U * 1024U * 1024U;
    // 400 matters most here: the body starts like an invalid_grant refusal, which removes the file
    // when it is read whole. Cut at the cap it counts as an unreadable answer, so the session
    // stays.
    for (const int status : {200, 400, 500}) {
        SessionHarness harness;
        const auto session = harness.sign_in(harness.now + 1000);
        PlatformAnswer answer = PlatformAnswer::json(status, R"({"error":"invalid_grant","x":")");
        answer.filler_bytes = huge;
        harness.platform->script("token", std::move(answer));
        // Created after the setup and just before the call, so the growth it reports covers the
        // refresh and not the scripting.
        const testing::PeakMemoryWatch memory;
        const auto refreshed = refresh_session_and_profile(harness.access(), session);
        ASSERT_FALSE(refreshed.has_value()) << status;
        EXPECT_EQ(refreshed.error(),
                  "Answer from " + harness.platform->origin() + " is larger than 1048576 bytes")
            << status;
        // Half the size of the answer: far above the 1 MiB cap, so ordinary allocations do not
        // matter, yet too low for a reader that held all 64 MiB.
        EXPECT_LT(memory.growth_bytes(), 32U * 1024U * 1024U) << status;
        // The double can write more than the program reads, because socket buffers take some of
        // it. The bound is therefore loose and only shows that the transfer was broken off.
        EXPECT_LT(harness.platform->filler_bytes_written(), huge / 2) << status;
        EXPECT_EQ(harness.stored(), session) << status;
    }
}

// Only the error code invalid_grant costs the user the session, since the refresh token is then of
// no more use. Server errors, malformed answers and timeouts may pass, so the file must stay for a
// later attempt.
TEST(SessionRefresh, ARefusedGrantRemovesTheFileOtherFailuresKeepIt) {
    struct Case {
        const char* name;
        PlatformAnswer answer;
        std::string message_start;
        bool file_kept;
    };
    // An error_description is preferred to the bare error code in the message, and an error field
    // makes even a 200 answer with an access token a failure. The lifetime must be a JSON integer:
    // 3600.0 is refused although its value is whole. Messages are compared by their start because
    // the rest is parser or transport detail.
    const Case cases[] = {
        {"invalid_grant", PlatformAnswer::json(400, R"({"error":"invalid_grant"})"),
         "Could not complete sign-in: invalid_grant", false},
        {"described",
         PlatformAnswer::json(400, R"({"error":"invalid_grant","error_description":"Revoked"})"),
         "Could not complete sign-in: Revoked", false},
        {"500 text", PlatformAnswer::text(500, "upstream down"),
         "Token endpoint returned: HTTP 500 Internal Server Error (expected value", true},
        {"503 with error", PlatformAnswer::json(503, R"({"error":"temporarily_unavailable"})"),
         "Could not complete sign-in: temporarily_unavailable", true},
        {"200 with error",
         PlatformAnswer::json(200, R"({"access_token":"x","error":"server_error"})"),
         "Could not complete sign-in: server_error", true},
        {"fractional lifetime",
         PlatformAnswer::json(200, R"({"access_token":"x","expires_in":3600.0})"),
         "Token endpoint returned: HTTP 200 OK (invalid type: floating point `3600.0`", true},
        {"hang", PlatformAnswer::hanging(), "Token request failed: ", true},
    };
    for (const auto& test : cases) {
        // A new harness for each case, since some cases delete the file and others change the
        // timeout.
        SessionHarness harness;
        const bool hangs = std::string_view(test.name) == "hang";
        // Only the hanging answer is waited out; the others must arrive whatever the machine's
        // load, so they keep the harness's generous limit.
        if (hangs) {
            harness.auth.request_timeout = std::chrono::milliseconds(300);
        }
        // One second left is well inside the 60'000 ms margin, so the refresh is due in every
        // case.
        const auto session = harness.sign_in(harness.now + 1000);
        harness.platform->script("token", test.answer);
        const auto refreshed = refresh_session_and_profile(harness.access(), session);
        ASSERT_FALSE(refreshed.has_value()) << test.name;
        EXPECT_TRUE(refreshed.error().starts_with(test.message_start))
            << test.name << ": " << refreshed.error();
        EXPECT_EQ(std::filesystem::exists(harness.session_file()), test.file_kept) << test.name;
        if (test.file_kept) {
            // Existing is not enough: a failed refresh must leave the old tokens in the file
            // unchanged.
            EXPECT_EQ(harness.stored(), session) << test.name;
        }
        harness.platform->release_hangs();
    }
}

TEST(SessionRefresh, WhatATokenAnswerLeavesOutIsKeptOrDefaulted) {
    SessionHarness harness;
    // The token answer is reduced to its access token, so each field checked below comes from a
    // fallback.
    harness.platform->oauth().set_token_shape(
        {.expires_in = std::nullopt, .refresh_token = false, .id_token = false, .scope = std::nullopt});
    const auto session = harness.sign_in(harness.now);
    // Neither userinfo nor any token's claims give a profile: the old identity stays.
    harness.platform->script("userinfo", PlatformAnswer::json(200, R"({"sub":"new","email":""})"));
    // The double's user also fills the claims of the access tokens it issues. It is emptied before
    // the refresh, or the new access token would still supply a profile.
    harness.platform->oauth().set_user({.sub = "", .email = "", .name = ""});
    const auto refreshed = refresh_session_and_profile(harness.access(), session);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    EXPECT_EQ(refreshed->refresh_token, session.refresh_token);
    // A missing lifetime counts as 3600 seconds.
    EXPECT_EQ(refreshed->expires_at_ms, harness.now + 3'600'000);
    // Unlike the refresh token and the identity, the scope is not carried over: the old session
    // had "openid" and the new one has an empty string.
    EXPECT_EQ(refreshed->scope, "");
    EXPECT_EQ(refreshed->user_id, "old-user");
    EXPECT_EQ(refreshed->email, "old@example.com");
    EXPECT_EQ(refreshed->name, "Old Name");
}

TEST(SessionRefresh, AZeroLifetimeIsDueAgainAtOnce) {
    SessionHarness harness;
    // An explicit 0 is not the same as a missing lifetime and must not turn into the 3600-second
    // default.
    harness.platform->oauth().set_token_shape({.expires_in = "0"});
    const auto session = harness.sign_in(harness.now);
    const auto first = refresh_session_and_profile(harness.access(), session);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->expires_at_ms, harness.now);
    // The expiry equals the clock, so 0 ms are left and the session is due again. The refresh
    // token passed here is the rotated one from the first answer, which is why the platform
    // accepts it.
    const auto second = refresh_session_and_profile(harness.access(), *first);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(harness.platform->request_count("token"), 2u);
}

TEST(SessionRefresh, ACallerHoldingTheOldSessionGetsTheRefreshedOne) {
    SessionHarness harness;
    const auto session = harness.sign_in(harness.now);
    const auto first = refresh_session_and_profile(harness.access(), session);
    ASSERT_TRUE(first.has_value()) << first.error();
    // A slower caller loaded the session before the first refresh saved: it must neither
    // send the rotated refresh token again (the platform would refuse it and the session
    // would be dropped) nor touch the file.
    const auto second = refresh_session_and_profile(harness.access(), session);
    ASSERT_TRUE(second.has_value()) << second.error();
    // The saved session has 3'600'000 ms left, so it is handed to the caller as it is.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(harness.stored(), *first);
    EXPECT_EQ(harness.platform->request_count("token"), 1u);

    // What that second request would have met: the old refresh token is refused for good,
    // and a session that still holds it is dropped.
    auto stale = session;
    // Puts the spent refresh token back into the file, so the stored session no longer differs
    // from the caller's and the request is really sent.
    ASSERT_TRUE(save_stored_session(harness.access(), stale).has_value());
    EXPECT_EQ(refresh_session_and_profile(harness.access(), stale).error(),
              "Could not complete sign-in: The refresh token is invalid or was already used.");
    EXPECT_FALSE(std::filesystem::exists(harness.session_file()));
}

TEST(SessionRefresh, TenConcurrentCallersMakeOneTokenRequest) {
    SessionHarness harness;
    harness.sign_in(harness.now + 5'000);
    std::vector<std::expected<PlatformToken, std::string>> tokens(10);
    std::vector<std::thread> callers;
    for (auto& token : tokens) {
        // Each thread writes only its own element and the vector keeps its size while they run, so
        // the results need no lock. They are read after the joins.
        callers.emplace_back([&] { token = fresh_access_token(harness.access()); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    // A second request would carry a refresh token that is already spent and lose the session, so
    // callers have to share one refresh.
    EXPECT_EQ(harness.platform->request_count("token"), 1u);
    const auto stored = harness.stored();
    ASSERT_TRUE(stored.has_value());
    for (const auto& token : tokens) {
        ASSERT_TRUE(token.has_value()) << token.error();
        EXPECT_EQ(token->access_token, stored->access_token);
        EXPECT_EQ(token->api_origin, harness.platform->origin());
    }
}

TEST(SessionRefresh, ASignOutDuringTheRefreshIsNotUndone) {
    SessionHarness harness;
    const auto session = harness.sign_in(harness.now);
    // The profile request is slow; the user signs out meanwhile.
    auto slow = PlatformAnswer::json(500, "{}");
    // The delay keeps the refresh waiting between the token answer and the save, which is the
    // window the sign-out has to hit.
    slow.delay = std::chrono::milliseconds(400);
    harness.platform->script("userinfo", slow);
    std::thread sign_out([&] {
        // Once the userinfo request is logged the token exchange is over, so the deletion falls
        // inside the refresh and not before it.
        while (harness.platform->request_count("userinfo") == 0) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(delete_stored_session(harness.access()).has_value());
    });
    const auto refreshed = refresh_session_and_profile(harness.access(), session);
    sign_out.join();
    // The new tokens are discarded. Saving them would bring back a session the user has just
    // ended.
    EXPECT_EQ(refreshed.error(), "Not signed in");
    EXPECT_FALSE(std::filesystem::exists(harness.session_file()));
}

TEST(SessionRefresh, TokensGoOnlyToAnOriginASignInCouldHaveAccepted) {
    SessionHarness harness;
    auto session = harness.sign_in(harness.now);
    // Plain http to a host that is not loopback, as an edited session file could hold.
    session.api_origin = "http://platform.example";
    ASSERT_TRUE(save_stored_session(harness.access(), session).has_value());
    EXPECT_EQ(refresh_session_and_profile(harness.access(), session).error(),
              "Quenhall API origin must be an http(s) URL");
    EXPECT_TRUE(std::filesystem::exists(harness.session_file()));

    // 600'000 ms left means no refresh is due, so this reaches the path that just hands out the
    // stored token. The origin is checked there as well.
    session.expires_at_ms = harness.now + 600'000;
    ASSERT_TRUE(save_stored_session(harness.access(), session).has_value());
    EXPECT_EQ(fresh_access_token(harness.access()).error(),
              "Quenhall API origin must be an http(s) URL");
    EXPECT_FALSE(current_access_token(harness.access()).has_value());
    EXPECT_EQ(harness.platform->requests().size(), 0u);
}

TEST(AccessTokens, FreshRefreshesCurrentNever) {
    SessionHarness harness;
    EXPECT_EQ(fresh_access_token(harness.access()).error(), "Not signed in");
    EXPECT_FALSE(current_access_token(harness.access()).has_value());

    const auto valid = harness.sign_in(harness.now + 60'001);
    const auto current = current_access_token(harness.access());
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->access_token, valid.access_token);
    EXPECT_EQ(current->api_origin, harness.platform->origin());

    const auto due = harness.sign_in(harness.now + 60'000);
    // Read after the sign-in, so the comparison below shows that asking for the current token
    // leaves the file byte for byte the same.
    const auto before = testing::read_file(harness.session_file());
    // current_access_token uses the same 60'000 ms limit but only answers nothing for a due
    // session; it neither refreshes nor deletes it.
    EXPECT_FALSE(current_access_token(harness.access()).has_value());
    EXPECT_EQ(testing::read_file(harness.session_file()), before);
    EXPECT_EQ(harness.platform->requests().size(), 0u);

    const auto fresh = fresh_access_token(harness.access());
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_NE(fresh->access_token, due.access_token);
    EXPECT_EQ(current_access_token(harness.access())->access_token, fresh->access_token);
}

TEST(UserProfile, UserinfoThenIdTokenThenAccessTokenClaims) {
    SessionHarness harness;
    auto client = build_auth_http_client(harness.auth);
    ASSERT_TRUE(client.has_value());
    const auto origin = harness.platform->origin();
    const auto issued = harness.platform->oauth().issue_tokens("client-a");

    // Only the access token is set at first. The ID token stays empty until the case that needs
    // it, so each step can be traced to one source.
    TokenResponse token;
    token.access_token = issued.access_token;
    const auto from_userinfo = fetch_user_profile(*client, origin, token);
    ASSERT_TRUE(from_userinfo.has_value());
    EXPECT_EQ(from_userinfo->user_id, "user-7f3a");
    EXPECT_EQ(from_userinfo->name, "Ada Lovelace");
    EXPECT_EQ(harness.platform->requests().back().header("authorization"),
              "Bearer " + issued.access_token);

    // userinfo without a name: the e-mail address stands for it.
    harness.platform->script("userinfo", PlatformAnswer::json(200, R"({"sub":"s","email":"e@x"})"));
    EXPECT_EQ(fetch_user_profile(*client, origin, token)->name, "e@x");

    // An empty e-mail from userinfo is not used; the ID token's claims are.
    harness.platform->script("userinfo", PlatformAnswer::json(200, R"({"sub":"s","email":""})"));
    // Three parts joined by dots, of which only the middle one decodes to claims. That is enough
    // for the lookup to use them.
    token.id_token = "h." + fakes::fake_base64url(R"({"sub":"id-sub"})") + ".s";
    const auto from_id_token = fetch_user_profile(*client, origin, token);
    ASSERT_TRUE(from_id_token.has_value());
    // A subject alone makes a usable profile here. The missing e-mail and name come back empty and
    // are not filled from the access token.
    EXPECT_EQ(from_id_token->user_id, "id-sub");
    EXPECT_EQ(from_id_token->email, "");
    EXPECT_EQ(from_id_token->name, "");

    // The access token's claims, whose name is never consulted.
    harness.platform->script("userinfo", PlatformAnswer::text(500, "down"));
    // Without the three parts there are no claims to read, so the lookup moves on to the access
    // token.
    token.id_token = "not-a-jwt";
    const auto from_access_token = fetch_user_profile(*client, origin, token);
    ASSERT_TRUE(from_access_token.has_value());
    EXPECT_EQ(from_access_token->user_id, "user-7f3a");
    EXPECT_EQ(from_access_token->name, "ada@example.com");

    harness.platform->script("userinfo", PlatformAnswer::text(500, "down"));
    token.access_token = "opaque";
    // With userinfo down and neither token readable, all three sources are used up and there is no
    // profile.
    EXPECT_FALSE(fetch_user_profile(*client, origin, token).has_value());
}

}  // namespace
}  // namespace zorvane::auth
