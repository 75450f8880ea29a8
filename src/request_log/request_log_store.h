// The TallyPrime request log's table `tally_requests` in the documents database: storing
// one entry, the age prune, the size trim, and the reading and marking that the upload
// needs. Every statement takes a pooled connection of its own and is parameterised.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/tally/tally_request_log_entry.h"

namespace zorvane::request_log {

// Longest answer text kept, in UTF-16 code units, when an entry is stored or uploaded
// (longer texts are cut to `kept_answer_units` and a marker).
inline constexpr std::int64_t answer_cut_threshold = 20'000'000;
inline constexpr std::int64_t kept_answer_units = 19'999'800;
inline constexpr std::int64_t size_limit_bytes = 314'572'800;
inline constexpr std::int64_t uploaded_retention_ms = 172'800'000;
inline constexpr std::int64_t retention_ms = 604'800'000;

// Stores the entry's JSON form with uploaded 0; an entry whose id is present already is
// left as it is. An answer text over the threshold is cut before it is stored, so one huge
// answer cannot grow the database by hundreds of megabytes.
[[nodiscard]] std::expected<void, std::string> store_request_log_entry(
    documents::ConnectionPool& pool, tally::TallyRequestLogEntry entry);

// Deletes uploaded rows finished before now - 2 days and every row finished before
// now - 7 days.
[[nodiscard]] std::expected<void, std::string> prune_request_log(documents::ConnectionPool& pool,
                                                                 std::int64_t now_ms);

// Keeps the newest rows whose texts add up to at most `limit` bytes (newest first by
// finished_at_ms, then id) and deletes all older ones, uploaded or not. The rows to delete
// are found with one read; they are deleted in short chunks, each its own transaction, so
// other writers never wait long behind the trim.
[[nodiscard]] std::expected<std::int64_t, std::string> trim_request_log(
    documents::ConnectionPool& pool, std::int64_t limit = size_limit_bytes);

struct PendingRow {
    std::string id;
    std::string company;
    std::int64_t bytes = 0;
    std::int64_t finished_at_ms = 0;
};

// Pending rows oldest first, at most `count`, after the row (finished_at_ms, id) given.
[[nodiscard]] std::expected<std::vector<PendingRow>, std::string> read_pending_page(
    documents::ConnectionPool& pool, std::size_t count,
    std::optional<std::pair<std::int64_t, std::string>> after);

// The stored text of one entry; nothing when the row is gone.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_entry_text(
    documents::ConnectionPool& pool, const std::string& id);

// Marks the rows uploaded, all in one transaction.
[[nodiscard]] std::expected<void, std::string> mark_uploaded(documents::ConnectionPool& pool,
                                                             const std::vector<std::string>& ids);

// The length of well-formed UTF-8 text in UTF-16 code units.
[[nodiscard]] std::int64_t utf16_length(std::string_view text);

// The answer text cut to the longest prefix of whole characters of at most
// `kept_answer_units` UTF-16 units, followed by
// "\n<!-- {marker_start}: {kept} of {full} {marker_end} -->" (UTF-16 units); unchanged when
// it is not longer than `answer_cut_threshold` units.
[[nodiscard]] std::string cut_answer_text(const std::string& text, std::string_view marker_start,
                                          std::string_view marker_end);

}  // namespace zorvane::request_log
