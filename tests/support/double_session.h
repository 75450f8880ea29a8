// A signed-in session that the platform double issued: its tokens work at the double's
// model proxy and refresh there once.
#pragma once

#include <cstdint>

#include "src/auth/stored_session.h"
#include "tests/fakes/fake_platform.h"

namespace zorvane::testing {

[[nodiscard]] inline auth::StoredSession session_from_double(fakes::FakePlatform& platform,
                                                             std::int64_t expires_at_ms) {
    const auto tokens = platform.oauth().issue_tokens("client-a");
    auth::StoredSession session;
    session.access_token = tokens.access_token;
    session.refresh_token = tokens.refresh_token;
    session.expires_at_ms = expires_at_ms;
    session.email = "ada@example.com";
    session.name = "Ada";
    session.user_id = "user-7f3a";
    session.client_id = "client-a";
    session.api_origin = platform.origin();
    session.scope = "openid";
    return session;
}

}  // namespace zorvane::testing
