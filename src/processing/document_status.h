// How the document worker reports a document's progress: the event
// "document-status-changed" to the page and one "extraction" line of the application log.
// Neither fails the worker: a missing event hub (no page to tell) or an event that cannot be
// delivered is ignored, and the log ignores its own write failures.
//
// Any thread; both copy what they are given.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/applog/app_log.h"
#include "src/documents/document_records.h"
#include "src/platform/clock.h"
#include "src/platform/event_hub.h"

namespace zorvane::processing {

inline constexpr std::string_view document_status_event = "document-status-changed";
inline constexpr std::string_view document_queue_event = "document-queue-changed";

// Emits "document-status-changed" {documentId, status, docType, error} (null when none).
void emit_document_status_changed(platform::EventHub* events, std::string_view document_id,
                                   std::string_view status,
                                   const std::optional<std::string>& doc_type = std::nullopt,
                                   const std::optional<std::string>& error = std::nullopt);

// A start time on the worker's clock, from which "durationMs" is measured.
struct ProcessingStart {
    const platform::Clock* clock = nullptr;
    platform::Clock::time_point at;
};

// Appends one "extraction" line to "sablewick.log" with the caller's data object and the
// document's documentId, filename, company and source set into it (replacing keys of the
// same name), and durationMs (whole milliseconds since `start`) only when a start is given.
void log_document_processed(applog::AppLog& log, std::string_view level, std::string_view message,
                            const documents::DocumentRecord& document,
                            const std::optional<ProcessingStart>& start,
                            nlohmann::json data = nlohmann::json::object());

}  // namespace zorvane::processing
