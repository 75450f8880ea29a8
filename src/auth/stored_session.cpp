/*
 * Keeps the signed-in session in one JSON file and guards changes to it at two levels. Each
 * operation first resolves the path, which also creates the data folder, and then reads, writes or
 * removes the file; saves, removals and conditional replacements do so under the shared file lock.
 * A refresh first takes the separate flock, reads the session, makes its requests and then
 * replaces the file only if it still holds what was read. A session is built from a token answer,
 * written as text, and reduced to a smaller view for the page.
 */
#include "src/auth/stored_session.h"

#include <cerrno>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "records/json_writer.h"
#include "records/record_text.h"
#include "records/reply_encoders.h"
#include "src/util/atomic_file.h"
#include "src/util/owner_only_folder.h"
#include "src/util/read_file.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::auth {
namespace {

// "  \"key\": ", the start of one line of the file.
void append_key(std::string& out, std::string_view key) {
    out.append("  ");
    records::append_json_string(out, key);
    out.append(": ");
}

// Takes no lock itself; its callers hold file_lock around it, so that a comparison and the write
// that follows it form one step.
[[nodiscard]] std::expected<void, std::string> write_session_file(
    const std::filesystem::path& path, const StoredSession& session) {
    // Created 0600 before the first byte is written: the tokens are never readable by
    // anybody else, not even between writing and a later change of mode.
    return util::write_file_atomically(path, stored_session_text(session),
                                       util::AtomicWriteOptions{.mode = 0600, .sync = true});
}

[[nodiscard]] std::expected<void, std::string> remove_session_file(
    const std::filesystem::path& path) {
    std::error_code error;
    // With an error code, remove does not throw, and a file that is already gone merely yields
    // false with no error, so deleting twice succeeds.
    std::filesystem::remove(path, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> stored_session_path(
    const SessionAccess& access) {
    // Creating the folder here means that even a load or a delete leaves the folder in place, and
    // that the file and the lock file can be created afterwards without a further check.
    if (auto created = util::create_owner_only_folder(access.data_folder); !created) {
        return std::unexpected(std::move(created.error()));
    }
    return access.data_folder / session_file_name;
}

std::expected<std::optional<StoredSession>, std::string> load_stored_session(
    const SessionAccess& access) {
    auto path = stored_session_path(access);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    struct stat metadata {};
    if (::stat(path->c_str(), &metadata) != 0) {
        return std::optional<StoredSession>();
    }
    auto text = util::read_whole_file(*path);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    // Checked before parsing, so ill-formed bytes are answered with this message instead of one
    // from the record reader.
    if (!util::is_valid_utf8(*text)) {
        return std::unexpected(std::string("stream did not contain valid UTF-8"));
    }
    auto session = records::read_record_text<StoredSession>(*text);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    return std::optional<StoredSession>(std::move(*session));
}

// Writes the keys by hand in a fixed order. They must match the names in
// StoredSession::record_table, through which the file is read back; a field added to one needs
// adding to the other.
std::string stored_session_text(const StoredSession& session) {
    std::string out = "{\n";
    auto text_line = [&](std::string_view key, std::string_view value) {
        append_key(out, key);
        records::append_json_string(out, value);
        out.append(",\n");
    };
    text_line("accessToken", session.access_token);
    append_key(out, "refreshToken");
    // An absent refresh token is written as null, so the key is present in every file.
    if (session.refresh_token) {
        records::append_json_string(out, *session.refresh_token);
    } else {
        records::append_null(out);
    }
    out.append(",\n");
    append_key(out, "expiresAtMs");
    records::append_signed(out, session.expires_at_ms);
    out.append(",\n");
    text_line("email", session.email);
    text_line("name", session.name);
    text_line("userId", session.user_id);
    text_line("clientId", session.client_id);
    text_line("apiOrigin", session.api_origin);
    append_key(out, "scope");
    // The last value is written without text_line, which would end it with a comma that JSON does
    // not allow before the closing brace.
    records::append_json_string(out, session.scope);
    out.append("\n}");
    return out;
}

std::expected<void, std::string> save_stored_session(const SessionAccess& access,
                                                     const StoredSession& session) {
    auto path = stored_session_path(access);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    std::lock_guard guard(access.auth.file_lock);
    return write_session_file(*path, session);
}

std::expected<void, std::string> delete_stored_session(const SessionAccess& access) {
    auto path = stored_session_path(access);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    std::lock_guard guard(access.auth.file_lock);
    return remove_session_file(*path);
}

std::expected<util::FileDescriptor, std::string> lock_session_for_refresh(
    const SessionAccess& access) {
    auto path = stored_session_path(access);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    const auto lock_path = access.data_folder / session_lock_file_name;
    // O_CREAT without O_TRUNC or O_EXCL lets every process open the same file, whether or not it
    // exists yet. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and
    // with it the lock.
    util::FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        return std::unexpected(util::describe_errno(errno));
    }
    // LOCK_EX blocks until the other holder lets go. A signal may interrupt the wait with EINTR,
    // which is no failure, so the call is repeated.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(util::describe_errno(errno));
        }
    }
    // The lock belongs to the open descriptor, so the caller must keep the returned object until
    // its save is done.
    return lock;
}

std::expected<bool, std::string> replace_stored_session_if_unchanged(
    const SessionAccess& access, const StoredSession& expected,
    const std::optional<StoredSession>& replacement) {
    auto path = stored_session_path(access);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    std::lock_guard guard(access.auth.file_lock);
    // Read again under the lock, so no other writer that takes file_lock can slip in between this
    // comparison and the write. load_stored_session does not take file_lock, so calling it here
    // cannot deadlock.
    auto current = load_stored_session(access);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // Every field is compared, so a session with the same user but new tokens counts as changed. A
    // missing file also gives false, which keeps a signed-out session from being brought back.
    if (!*current || **current != expected) {
        return false;
    }
    auto written = replacement ? write_session_file(*path, *replacement) : remove_session_file(*path);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return true;
}

std::expected<StoredSession, std::string> build_stored_session(
    std::string_view api_origin, std::string_view client_id, const TokenResponse& token,
    std::string_view user_id, std::string_view email, std::string_view name,
    std::int64_t now_ms) {
    if (!token.access_token) {
        return std::unexpected(std::string("Missing access token"));
    }
    // A negative clock value would overflow the signed subtraction from kLatest below.
    now_ms = std::max<std::int64_t>(now_ms, 0);
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint64_t kDefaultLifetimeSeconds = 3600;
    const std::uint64_t lifetime_seconds = token.expires_in.value_or(kDefaultLifetimeSeconds);
    // Saturating: a lifetime of 2^63 seconds is the far future, never a negative expiry.
    const std::uint64_t room = static_cast<std::uint64_t>(kLatest - now_ms);
    std::int64_t expires_at_ms = kLatest;
    // Comparing in seconds avoids the overflow that multiplying first could cause. With now_ms
    // 1000000 and a lifetime of 3600, the expiry is 1000000 + 3600000 = 4600000; a lifetime beyond
    // room / 1000 leaves kLatest in place.
    if (lifetime_seconds <= room / 1000) {
        expires_at_ms = now_ms + static_cast<std::int64_t>(lifetime_seconds * 1000);
    }

    StoredSession session;
    session.access_token = *token.access_token;
    session.refresh_token = token.refresh_token;
    session.expires_at_ms = expires_at_ms;
    session.email = email;
    session.name = name;
    session.user_id = user_id;
    session.client_id = client_id;
    session.api_origin = api_origin;
    session.scope = token.scope.value_or(std::string());
    return session;
}

AuthSession stored_session_view(const StoredSession& session) {
    // Filled by position, so the order must follow the members of AuthSession; two swapped strings
    // would still compile.
    return AuthSession{session.email,         session.name,         session.user_id,
                       session.expires_at_ms, session.access_token, session.api_origin};
}

std::string serialize_auth_session(const AuthSession& session) {
    return records::encode_reply(session);
}

}  // namespace zorvane::auth
