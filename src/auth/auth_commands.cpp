/*
 * Answers the page's sign-in commands by passing each one to the sign-in flow or to the stored
 * session and encoding the outcome as a reply. Commands that need the session first get access to
 * the data folder and fail with a message while that folder is unknown. Sign-in and cancel meet
 * through two shared members: the login lock marks a running sign-in, and the cancel signal stops
 * it.
 */
#include "src/auth/auth_commands.h"

#include <mutex>
#include <optional>

#include "records/reply_encoders.h"
#include "src/auth/session_tokens.h"
#include "src/auth/sign_in_flow.h"
#include "src/auth/sign_in_listener.h"
#include "src/auth/stored_session.h"

namespace zorvane::auth {
namespace {

[[nodiscard]] std::expected<SessionAccess, std::string> session_access(AuthParts parts) {
    if (!parts.folders) {
        return std::unexpected(std::string("the application data folder is not known"));
    }
    return SessionAccess{parts.auth, parts.folders->data};
}

}  // namespace

command_kit::CommandReply auth_login_command(AuthParts parts,
                                             const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::string, std::optional<std::string>, std::optional<std::string>>(
            call, "apiOrigin", "appOrigin", "prompt");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [api_origin, app_origin, prompt] = *arguments;
    auto access = session_access(parts);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    // A second sign-in is turned away at once instead of queueing behind one that may wait minutes
    // for the browser.
    std::unique_lock signing_in(parts.auth.login_lock, std::try_to_lock);
    if (!signing_in.owns_lock()) {
        return std::unexpected(std::string("A browser sign-in is already in progress"));
    }
    // Begun only with the lock held, so the signal belongs to this sign-in and a refused second
    // call cannot replace it.
    const std::stop_token stop = parts.auth.login_cancel.begin();
    const SignInServices services{
        *parts.opener,
        *parts.auth.sign_in_clock,
        parts.focus_main_window,
        [&parts] {
            // Documents waiting for a signed-in user are taken up at once.
            if (parts.documents) {
                parts.documents->document_queue_notify->notify_one();
            }
        },
    };
    auto session = sign_in_flow(*access,
                                SignInRequest{std::move(api_origin), std::move(app_origin),
                                              std::move(prompt)},
                                services, stop);
    // Ended before the lock is released, so a later cancel finds nothing to stop. The token taken
    // above keeps its own share of the stop state and can still be asked below.
    parts.auth.login_cancel.end();
    if (!session) {
        // After a cancel, the flow's own error gives way to the plain cancelled message. A sign-in
        // that succeeded despite a late cancel still returns its session.
        if (stop.stop_requested()) {
            return std::unexpected(std::string(sign_in_cancelled_message));
        }
        return std::unexpected(std::move(session.error()));
    }
    return serialize_auth_session(*session);
}

command_kit::CommandReply auth_cancel_login_command(AuthParts parts,
                                                    const command_kit::CommandCall&) {
    // The signal must come before the lock: waiting first would let the sign-in run to its own end
    // and leave nothing to cancel. With no sign-in running, both steps pass at once.
    parts.auth.login_cancel.cancel();
    // Answer only once no sign-in runs any more.
    const std::lock_guard ended(parts.auth.login_lock);
    return records::encode_null_response();
}

command_kit::CommandReply auth_session_command(AuthParts parts, const command_kit::CommandCall&) {
    auto access = session_access(parts);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    auto loaded = load_stored_session(*access);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    // An empty result inside a successful load means nobody is signed in, which is an answer and
    // not an error.
    if (!*loaded) {
        return records::encode_null_response();
    }
    auto session = refresh_session_and_profile(*access, **loaded);
    // A failed refresh, even one caused by a lost connection, is shown to the page as no session;
    // its message is dropped here.
    if (!session) {
        return records::encode_null_response();
    }
    return serialize_auth_session(stored_session_view(*session));
}

command_kit::CommandReply auth_logout_command(AuthParts parts, const command_kit::CommandCall&) {
    auto access = session_access(parts);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    // Takes no login lock, so it does not wait for a running sign-in. A refresh under way notices
    // the removal when it comes to save.
    if (auto removed = delete_stored_session(*access); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return records::encode_null_response();
}

command_kit::CommandReply auth_access_token_command(AuthParts parts,
                                                    const command_kit::CommandCall&) {
    auto access = session_access(parts);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    // Unlike the session command, this one passes a refresh failure on as a message.
    auto token = fresh_access_token(*access);
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    return records::encode_string_response(token->access_token);
}

}  // namespace zorvane::auth
