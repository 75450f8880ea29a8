/*
 * Deletes, retries, marks and moves stored documents and reports on their queue, turning database
 * errors into plain message strings. Deletions and retries notify document_queue_notify after a
 * change, so a waiting worker looks again; marking and moving do not. Both forms of deletion go
 * through one helper, which shares the blob_sweep_due flag with later calls: a blob that stays
 * behind sets it, and the next deletion sweeps before removing its own document.
 */
#include "src/intake/document_changes.h"

#include <nlohmann/json.hpp>

#include "src/documents/blob_sweep.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_removal.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

// The status test sits in the UPDATE itself, so a document in any other status is left alone and
// no other writer can come between the check and the change. The time is bound first, the id
// second.
constexpr std::string_view retry_sql =
    "UPDATE documents\n"
    "SET status = 'pending', error = NULL, attempts = 0, updated_at = ?\n"
    "WHERE id = ? AND status = 'failed'";

std::string not_found(std::string_view id) {
    return "Document not found: " + std::string(id);
}

void wake_worker(documents::DocumentsState& state) {
    state.document_queue_notify->notify_one();
}

// Both updates of a move, on one connection in one write transaction.
std::expected<void, std::string> move_rows(documents::ConnectionPool& pool, std::string_view id,
                                           std::string_view company) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error().message));
    }
    auto transaction =
        documents::Transaction::begin(**connection, documents::TransactionMode::Immediate);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error().message));
    }
    // Held in a variable because the statement gets only a view of it.
    const auto now = documents::now_utc_iso();
    const auto moved = documents::run_statement(
        **connection, "UPDATE documents SET company = ?, updated_at = ? WHERE id = ?",
        {company, std::string_view(now), id});
    if (!moved) {
        // The unique index on (company, sha256) refuses a second copy of the content.
        if (moved.error().message.find("UNIQUE") != std::string::npos) {
            return std::unexpected(std::string("This file is already in that company"));
        }
        return std::unexpected(std::move(moved.error().message));
    }
    // No row carries the id; without this test the move would be reported as done.
    if (*moved == 0) {
        return std::unexpected(not_found(id));
    }
    const auto items = documents::run_statement(
        **connection, "UPDATE email_intake_items SET company = ? WHERE document_id = ?",
        {company, id});
    // Zero rows here is no error, as for a document without an intake item.
    if (!items) {
        return std::unexpected(std::move(items.error().message));
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error().message));
    }
    return {};
}

// Removes one document, sweeping first what an earlier removal of this run could not take,
// and marking the sweep due when this removal leaves its blob behind.
std::expected<std::optional<documents::RemovedDocument>, std::string> remove_one(
    documents::DocumentsState& state, const std::filesystem::path& data_folder, std::string_view id) {
    // Cleared before the sweep rather than after it, so a mark set by another call while the sweep
    // runs is not lost; exchange also lets only one of several simultaneous calls take the sweep.
    if (state.blob_sweep_due.exchange(false)) {
        const auto swept = documents::sweep_leftovers(*state.pool, data_folder);
        // A sweep that fails or leaves blobs puts the mark back for the next deletion, and does
        // not stop this one.
        if (!swept || swept->blobs_left > 0) {
            state.blob_sweep_due = true;
        }
    }
    auto removed = documents::remove_document(*state.pool, data_folder, id);
    if (removed && *removed && (*removed)->blob_left) {
        state.blob_sweep_due = true;
    }
    return removed;
}

}  // namespace

std::expected<void, std::string> delete_document(documents::DocumentsState& state,
                                                 const std::filesystem::path& data_folder,
                                                 std::string_view id) {
    const auto removed = remove_one(state, data_folder, id);
    if (!removed) {
        return std::unexpected(removed.error());
    }
    if (!*removed) {
        return std::unexpected(not_found(id));
    }
    wake_worker(state);
    return {};
}

// For {"a", " ", "a"} with "a" stored, the result is 1 deleted and 1 missing: the blank is skipped
// uncounted, and the second "a" finds its row gone.
std::expected<documents::DeleteBatchResult, std::string> delete_documents(
    documents::DocumentsState& state, const std::filesystem::path& data_folder,
    const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return std::unexpected(std::string("ids is required"));
    }
    documents::DeleteBatchResult result;
    for (const auto& given : ids) {
        const auto id = util::trim_unicode_whitespace(given);
        if (id.empty()) {
            continue;
        }
        // Each removal takes its blob with it, so a failure further on leaves no blob
        // behind that no row names.
        const auto removed = remove_one(state, data_folder, id);
        if (!removed) {
            // Documents deleted before the failure stay deleted, so the worker must hear of them
            // although the caller gets only the error.
            if (result.deleted > 0) {
                wake_worker(state);
            }
            return std::unexpected(removed.error());
        }
        if (*removed) {
            ++result.deleted;
        } else {
            ++result.missing;
        }
    }
    if (result.deleted > 0) {
        wake_worker(state);
    }
    return result;
}

std::expected<void, std::string> retry_document(documents::DocumentsState& state,
                                                std::string_view id) {
    const auto now = documents::now_utc_iso();
    const auto changed =
        documents::run_statement(*state.pool, retry_sql, {std::string_view(now), id});
    if (!changed) {
        return std::unexpected(changed.error().message);
    }
    // Zero covers both an unknown id and a document in another status; the row count cannot tell
    // them apart, hence the double message.
    if (*changed == 0) {
        return std::unexpected("Document not found or not failed: " + std::string(id));
    }
    wake_worker(state);
    return {};
}

std::expected<documents::QueueStatus, std::string> document_queue_status(
    documents::DocumentsState& state, const auth::SessionAccess& session) {
    const auto stored = auth::load_stored_session(session);
    std::optional<std::string> message;
    // A session that fails to load counts as none: the counts are still fetched, with the message
    // handed along.
    if (!stored || !*stored) {
        message = std::string(sign_in_to_extract_message);
    }
    auto counts = documents::document_queue_counts(*state.pool, std::move(message));
    if (!counts) {
        return std::unexpected(std::move(counts.error().message));
    }
    return std::move(*counts);
}

// Sets the source alone; status and updated_at stay as they were.
std::expected<void, std::string> mark_document_for_task(documents::DocumentsState& state,
                                                        applog::AppLog& log, std::string_view id) {
    const auto trimmed = util::trim_unicode_whitespace(id);
    const auto marked = documents::run_statement(
        *state.pool, "UPDATE documents SET source = 'task_upload' WHERE id = ?", {trimmed});
    if (!marked) {
        return std::unexpected(marked.error().message);
    }
    log.append(applog::app_log_file, "info", "documents", "document marked for a task",
               nlohmann::json{{"documentId", std::string(trimmed)}});
    return {};
}

std::expected<documents::DocumentRecord, std::string> move_document_to_company(
    documents::DocumentsState& state, std::string_view id, std::string_view company) {
    const auto trimmed = util::trim_unicode_whitespace(company);
    if (trimmed.empty()) {
        return std::unexpected(std::string("company is required"));
    }
    if (auto moved = move_rows(*state.pool, id, trimmed); !moved) {
        return std::unexpected(std::move(moved.error()));
    }
    // Read after the commit, so the record carries the new company. A document deleted in between
    // comes out as not found.
    const auto document = documents::get_document(*state.pool, id);
    if (!document) {
        return std::unexpected(document.error().message);
    }
    if (!*document) {
        return std::unexpected(not_found(id));
    }
    return std::move(**document);
}

}  // namespace zorvane::intake
