// One upload pass of the request log: pending entries go to the platform organization of
// their company, in batches of at most 200 entries and 8 MiB, to the signed-in session's
// own origin with its bearer token. Blocks the calling thread for the pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/auth/stored_session.h"
#include "src/documents/connection_pool.h"
#include "src/documents/documents_state.h"
#include "src/platform/http_client.h"
#include "src/request_log/request_log_store.h"

namespace zorvane::request_log {

inline constexpr std::size_t pending_rows_per_pass = 1000;
inline constexpr std::size_t batch_entries = 200;
inline constexpr std::int64_t batch_bytes = 8'388'608;
inline constexpr std::size_t error_body_characters = platform::quoted_body_characters;
// The platform answers an upload with a few words; nothing longer is read.
inline constexpr std::size_t upload_answer_bytes = 1024U * 1024U;

struct UploadContext {
    documents::ConnectionPool& pool;
    const documents::CompanyOrganizations& organizations;
    auth::SessionAccess session;
    std::function<std::int64_t()> wall_clock_ms;
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds request_timeout{300'000};
    // Abandons a request in flight when the program stops.
    std::stop_token stop;
};

// Splits one organization's rows, in order, into batches of ids: a new batch starts when
// the current one holds 200 rows or the row would take its bytes past 8 MiB; a larger row
// travels alone.
[[nodiscard]] std::vector<std::vector<std::string>> batch_pending_entries(
    const std::vector<PendingRow>& rows);

// The text to send for one stored entry: unchanged unless it is over 20,000,000 bytes and
// its answer text over 20,000,000 UTF-16 units, which is then cut with a marker. The
// stored row is never changed.
[[nodiscard]] std::string cut_entry_for_upload(const std::string& text);

// Whether an organization id can stand as one path segment of the upload address: ASCII
// letters, digits, "_" and "-", not empty. Rows of other organizations are not sent.
[[nodiscard]] bool is_safe_organization_id(std::string_view id);

// One pass: age prune, then (with a session token valid for more than 60 s) the pending
// rows whose company has an organization, batched and sent. The error text of the first
// failing step; rows not yet marked stay pending.
[[nodiscard]] std::expected<void, std::string> upload_request_log(const UploadContext& context);

}  // namespace zorvane::request_log
