#include "src/request_log/request_log_store.h"

#include <algorithm>

#include "src/documents/sqlite_connection.h"

namespace zorvane::request_log {
namespace {

constexpr std::string_view kInsert =
    "INSERT OR IGNORE INTO tally_requests (id, company, finished_at_ms, entry_json, uploaded) "
    "VALUES (?, ?, ?, ?, 0)";
constexpr std::string_view kPrune =
    "DELETE FROM tally_requests WHERE (uploaded = 1 AND finished_at_ms < ?) OR finished_at_ms < ?";
constexpr std::string_view kRowsOverLimit =
    "SELECT id FROM (SELECT id, SUM(length(CAST(entry_json AS BLOB))) OVER (ORDER BY "
    "finished_at_ms DESC, id DESC) AS kept FROM tally_requests) WHERE kept > ?";
constexpr std::string_view kPendingFirst =
    "SELECT id, company, finished_at_ms, length(CAST(entry_json AS BLOB)) AS bytes FROM "
    "tally_requests WHERE uploaded = 0 ORDER BY finished_at_ms, id LIMIT ?";
constexpr std::string_view kPendingAfter =
    "SELECT id, company, finished_at_ms, length(CAST(entry_json AS BLOB)) AS bytes FROM "
    "tally_requests WHERE uploaded = 0 AND (finished_at_ms > ? OR (finished_at_ms = ? AND id > ?)) "
    "ORDER BY finished_at_ms, id LIMIT ?";
constexpr std::string_view kEntryText = "SELECT entry_json FROM tally_requests WHERE id = ?";
constexpr std::string_view kMark = "UPDATE tally_requests SET uploaded = 1 WHERE id = ?";

// Rows deleted per statement by the size trim: each chunk holds the write lock only for a
// moment, so a task or document write waits milliseconds, not the whole trim.
constexpr std::size_t kTrimChunk = 256;

[[nodiscard]] std::size_t utf16_units(char32_t character) {
    return character > 0xFFFF ? 2 : 1;
}

// Decodes one character of well-formed UTF-8 at `at`; returns it and its byte length.
[[nodiscard]] std::pair<char32_t, std::size_t> next_character(const std::string& text,
                                                             std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        return {byte, 1};
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    char32_t value = byte & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
    for (std::size_t index = 1; index < length && at + index < text.size(); ++index) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + index]) & 0x3F);
    }
    return {value, length};
}

}  // namespace

std::string cut_answer_text(const std::string& text, std::string_view marker_start,
                            std::string_view marker_end) {
    // Quick answer for the usual case: fewer bytes than the threshold means fewer units.
    if (static_cast<std::int64_t>(text.size()) <= answer_cut_threshold) {
        return text;
    }
    std::int64_t units = 0;
    std::size_t kept_bytes = 0;
    std::int64_t kept_units = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [character, length] = next_character(text, at);
        units += static_cast<std::int64_t>(utf16_units(character));
        at += length;
        if (units <= kept_answer_units) {
            kept_bytes = std::min(at, text.size());
            kept_units = units;
        }
    }
    if (units <= answer_cut_threshold) {
        return text;
    }
    std::string cut = text.substr(0, kept_bytes);
    cut += "\n<!-- ";
    cut += marker_start;
    cut += ": " + std::to_string(kept_units) + " of " + std::to_string(units) + " ";
    cut += marker_end;
    cut += " -->";
    return cut;
}

std::expected<void, std::string> store_request_log_entry(documents::ConnectionPool& pool,
                                                         tally::TallyRequestLogEntry entry) {
    if (entry.response_excerpt) {
        entry.response_excerpt =
            cut_answer_text(*entry.response_excerpt, "cut by the sablewick when stored",
                            "characters kept");
    }
    const std::string json = tally::serialize_tally_request_log_entry(entry);
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto statement = (*connection)->prepare(kInsert);
    if (!statement) {
        return std::unexpected(statement.error().message);
    }
    const std::string company = entry.company.value_or("");
    if (auto bound = statement->bind_all({std::string_view(entry.id), std::string_view(company),
                                          entry.finished_at_ms, std::string_view(json)});
        !bound) {
        return std::unexpected(bound.error().message);
    }
    if (auto ran = statement->run(); !ran) {
        return std::unexpected(ran.error().message);
    }
    return {};
}

std::expected<void, std::string> prune_request_log(documents::ConnectionPool& pool,
                                                   std::int64_t now_ms) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto statement = (*connection)->prepare(kPrune);
    if (!statement) {
        return std::unexpected(statement.error().message);
    }
    if (auto bound = statement->bind_all({now_ms - uploaded_retention_ms, now_ms - retention_ms});
        !bound) {
        return std::unexpected(bound.error().message);
    }
    if (auto ran = statement->run(); !ran) {
        return std::unexpected(ran.error().message);
    }
    return {};
}

std::expected<std::int64_t, std::string> trim_request_log(documents::ConnectionPool& pool,
                                                          std::int64_t limit) {
    std::vector<std::string> doomed;
    {
        auto connection = pool.acquire();
        if (!connection) {
            return std::unexpected(connection.error().message);
        }
        auto statement = (*connection)->prepare(kRowsOverLimit);
        if (!statement) {
            return std::unexpected(statement.error().message);
        }
        if (auto bound = statement->bind(1, limit); !bound) {
            return std::unexpected(bound.error().message);
        }
        while (true) {
            auto stepped = statement->step();
            if (!stepped) {
                return std::unexpected(stepped.error().message);
            }
            if (!*stepped) {
                break;
            }
            auto id = statement->row().text("id");
            if (!id) {
                return std::unexpected(id.error().message);
            }
            doomed.push_back(std::move(*id));
        }
    }
    std::int64_t deleted = 0;
    for (std::size_t start = 0; start < doomed.size(); start += kTrimChunk) {
        const std::size_t count = std::min(kTrimChunk, doomed.size() - start);
        std::string sql = "DELETE FROM tally_requests WHERE id IN (";
        for (std::size_t index = 0; index < count; ++index) {
            sql += index == 0 ? "?" : ",?";
        }
        sql += ")";
        auto connection = pool.acquire();
        if (!connection) {
            return std::unexpected(connection.error().message);
        }
        auto statement = (*connection)->prepare(sql);
        if (!statement) {
            return std::unexpected(statement.error().message);
        }
        for (std::size_t index = 0; index < count; ++index) {
            if (auto bound = statement->bind(static_cast<int>(index + 1),
                                             std::string_view(doomed[start + index]));
                !bound) {
                return std::unexpected(bound.error().message);
            }
        }
        if (auto ran = statement->run(); !ran) {
            return std::unexpected(ran.error().message);
        }
        deleted += (*connection)->changes();
    }
    return deleted;
}

std::expected<std::vector<PendingRow>, std::string> read_pending_page(
    documents::ConnectionPool& pool, std::size_t count,
    std::optional<std::pair<std::int64_t, std::string>> after) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto statement = (*connection)->prepare(after ? kPendingAfter : kPendingFirst);
    if (!statement) {
        return std::unexpected(statement.error().message);
    }
    auto bound = after ? statement->bind_all({after->first, after->first,
                                              std::string_view(after->second),
                                              static_cast<std::int64_t>(count)})
                       : statement->bind_all({static_cast<std::int64_t>(count)});
    if (!bound) {
        return std::unexpected(bound.error().message);
    }
    std::vector<PendingRow> rows;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) {
            return std::unexpected(stepped.error().message);
        }
        if (!*stepped) {
            break;
        }
        const auto row = statement->row();
        auto id = row.text("id");
        auto company = row.text("company");
        auto finished = row.integer("finished_at_ms");
        if (!id || !company || !finished) {
            return std::unexpected(std::string("a pending row could not be read"));
        }
        const auto bytes = row.optional_integer("bytes");
        PendingRow pending{std::move(*id), std::move(*company), 0, *finished};
        if (bytes && *bytes && **bytes > 0) {
            pending.bytes = **bytes;
        }
        rows.push_back(std::move(pending));
    }
    return rows;
}

std::expected<std::optional<std::string>, std::string> read_entry_text(
    documents::ConnectionPool& pool, const std::string& id) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto statement = (*connection)->prepare(kEntryText);
    if (!statement) {
        return std::unexpected(statement.error().message);
    }
    if (auto bound = statement->bind(1, std::string_view(id)); !bound) {
        return std::unexpected(bound.error().message);
    }
    auto stepped = statement->step();
    if (!stepped) {
        return std::unexpected(stepped.error().message);
    }
    if (!*stepped) {
        return std::optional<std::string>();
    }
    auto text = statement->row().text("entry_json");
    if (!text) {
        return std::unexpected(text.error().message);
    }
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> mark_uploaded(documents::ConnectionPool& pool,
                                               const std::vector<std::string>& ids) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    auto transaction = documents::Transaction::begin(**connection);
    if (!transaction) {
        return std::unexpected(transaction.error().message);
    }
    for (const auto& id : ids) {
        auto statement = (*connection)->prepare(kMark);
        if (!statement) {
            return std::unexpected(statement.error().message);
        }
        if (auto bound = statement->bind(1, std::string_view(id)); !bound) {
            return std::unexpected(bound.error().message);
        }
        if (auto ran = statement->run(); !ran) {
            return std::unexpected(ran.error().message);
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(committed.error().message);
    }
    return {};
}

}  // namespace zorvane::request_log
