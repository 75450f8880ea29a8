// A data folder, the subsystem's state on a wall clock the test sets, and the platform
// double, for tests of the stored session and its refresh.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "src/auth/stored_session.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::auth {

struct SessionHarness {
    SessionHarness() {
        auth.wall_clock_ms = [this] { return now.load(); };
        auth.request_timeout = std::chrono::seconds(5);
        auto started = fakes::FakePlatform::start();
        EXPECT_TRUE(started.has_value());
        platform = std::move(*started);
    }

    [[nodiscard]] SessionAccess access() { return SessionAccess{auth, folder.path() / "data"}; }
    [[nodiscard]] std::filesystem::path session_file() {
        return folder.path() / "data" / "oauth-session.json";
    }

    // A session the double knows (its refresh token works once), saved to the file.
    StoredSession sign_in(std::int64_t expires_at_ms) {
        const auto tokens = platform->oauth().issue_tokens("client-a");
        StoredSession session;
        session.access_token = tokens.access_token;
        session.refresh_token = tokens.refresh_token;
        session.expires_at_ms = expires_at_ms;
        session.email = "old@example.com";
        session.name = "Old Name";
        session.user_id = "old-user";
        session.client_id = "client-a";
        session.api_origin = platform->origin();
        session.scope = "openid";
        EXPECT_TRUE(save_stored_session(access(), session).has_value());
        return session;
    }

    [[nodiscard]] std::optional<StoredSession> stored() {
        auto loaded = load_stored_session(access());
        EXPECT_TRUE(loaded.has_value());
        return loaded ? *loaded : std::nullopt;
    }

    testing::TempFolder folder;
    AuthState auth;
    std::atomic<std::int64_t> now{1'800'000'000'000};
    std::unique_ptr<fakes::FakePlatform> platform;
};

}  // namespace zorvane::auth
