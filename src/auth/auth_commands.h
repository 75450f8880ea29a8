// The sign-in commands of the page: the browser sign-in and its cancel, the current
// session (refreshed first when due), the sign-out, and the access token for the page's
// own calls to the platform's model.
#pragma once

#include "src/auth/auth_parts.h"
#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"

namespace zorvane::auth {

// One browser sign-in (arguments apiOrigin, appOrigin, prompt): the new AuthSession, or
// "A browser sign-in is already in progress", "Sign-in cancelled" or the flow's message.
[[nodiscard]] command_kit::CommandReply auth_login_command(AuthParts parts,
                                                           const command_kit::CommandCall& call);

// Stops the running sign-in and answers null once it has ended.
[[nodiscard]] command_kit::CommandReply auth_cancel_login_command(
    AuthParts parts, const command_kit::CommandCall& call);

// The AuthSession, or null when nobody is signed in or the refresh failed; a message only
// when the session file cannot be read.
[[nodiscard]] command_kit::CommandReply auth_session_command(AuthParts parts,
                                                             const command_kit::CommandCall& call);

// Removes the session file (nothing is sent to the platform); null.
[[nodiscard]] command_kit::CommandReply auth_logout_command(AuthParts parts,
                                                            const command_kit::CommandCall& call);

// The access token as a JSON string, refreshed first when due; "Not signed in" without a
// session.
[[nodiscard]] command_kit::CommandReply auth_access_token_command(
    AuthParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::auth
