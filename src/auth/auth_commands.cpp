#include "src/auth/auth_commands.h"

#include "records/reply_encoders.h"
#include "src/auth/session_tokens.h"
#include "src/auth/stored_session.h"

namespace zorvane::auth {
namespace {

[[nodiscard]] std::expected<SessionAccess, std::string> session_access(lib::AppContext& context) {
    if (!context.folders) {
        return std::unexpected(std::string("the application data folder is not known"));
    }
    return SessionAccess{context.auth, context.folders->data};
}

}  // namespace

lib::CommandReply auth_session_command(lib::AppContext& context, const lib::CommandCall&) {
    auto access = session_access(context);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    auto loaded = load_stored_session(*access);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    if (!*loaded) {
        return records::encode_null_response();
    }
    auto session = refresh_session_and_profile(*access, **loaded);
    if (!session) {
        return records::encode_null_response();
    }
    return serialize_auth_session(stored_session_view(*session));
}

lib::CommandReply auth_logout_command(lib::AppContext& context, const lib::CommandCall&) {
    auto access = session_access(context);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    if (auto removed = delete_stored_session(*access); !removed) {
        return std::unexpected(std::move(removed.error()));
    }
    return records::encode_null_response();
}

lib::CommandReply auth_access_token_command(lib::AppContext& context, const lib::CommandCall&) {
    auto access = session_access(context);
    if (!access) {
        return std::unexpected(std::move(access.error()));
    }
    auto token = fresh_access_token(*access);
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    return records::encode_string_response(token->access_token);
}

}  // namespace zorvane::auth
