// Changing stored documents after the fact: deleting one or a list, putting a failed
// document back into the extraction queue, marking a document as uploaded for the task
// queue, moving a document (with its e-mail intake items) to another company; and the
// queue's counts. Failures are the database's texts or the messages given below, with ids
// as given unless a function says it trims them. Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/applog/app_log.h"
#include "src/auth/stored_session.h"
#include "src/documents/document_records.h"
#include "src/documents/documents_state.h"

namespace zorvane::intake {

// Deletes the document with that id (not trimmed) and its blob when no document of any
// company names the content any more; wakes the worker once. "Document not found: {id}"
// when there is none. A blob that cannot be removed stays on disk without a failure.
[[nodiscard]] std::expected<void, std::string> delete_document(
    documents::DocumentsState& state, const std::filesystem::path& data_folder,
    std::string_view id);

// Deletes the documents of the ids, each trimmed; blank ids are skipped and counted
// nowhere, ids without a document count as missing. "ids is required" for an empty list.
// A database failure ends the list: what was deleted before stays deleted, with the blobs
// it freed removed, and the worker is still woken before the failure is answered. The
// worker is woken once when anything was deleted.
[[nodiscard]] std::expected<documents::DeleteBatchResult, std::string> delete_documents(
    documents::DocumentsState& state, const std::filesystem::path& data_folder,
    const std::vector<std::string>& ids);

// Puts a "failed" document back to "pending" with no attempts and no error, and wakes the
// worker. "Document not found or not failed: {id}" when no failed document has the id
// (not trimmed).
[[nodiscard]] std::expected<void, std::string> retry_document(documents::DocumentsState& state,
                                                              std::string_view id);

// The counts of waiting, processing and failed documents of every company, with the
// message "Sign in to extract documents" when no session is stored or the stored one
// cannot be read (its expiry does not matter).
[[nodiscard]] std::expected<documents::QueueStatus, std::string> document_queue_status(
    documents::DocumentsState& state, const auth::SessionAccess& session);

inline constexpr std::string_view sign_in_to_extract_message = "Sign in to extract documents";

// Sets the source of the document of the trimmed id to "task_upload" (nothing else, not
// updated_at) and writes the log line "document marked for a task", also when no document
// has the id.
[[nodiscard]] std::expected<void, std::string> mark_document_for_task(
    documents::DocumentsState& state, applog::AppLog& log, std::string_view id);

// Moves the document (id not trimmed) and its e-mail intake items to the trimmed company,
// both in one transaction, and answers the document as read afterwards. Its links keep
// the company they were made in: they name that company's vouchers. Fails with "company
// is required", "This file is already in that company" (the company holds the same
// content), "Document not found: {id}", or the database's text, and then nothing moved.
[[nodiscard]] std::expected<documents::DocumentRecord, std::string> move_document_to_company(
    documents::DocumentsState& state, std::string_view id, std::string_view company);

}  // namespace zorvane::intake
