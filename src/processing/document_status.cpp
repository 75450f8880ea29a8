/*
 * Builds two independent progress reports for a document, one an event for listeners and one a log
 * line. They share no state and neither calls the other, so a caller that wants both must call
 * both.
 */
#include "src/processing/document_status.h"

#include <chrono>
#include <string>

#include "records/reply_encoders.h"

namespace zorvane::processing {

void emit_document_status_changed(platform::EventHub* events, std::string_view document_id,
                                  std::string_view status,
                                  const std::optional<std::string>& doc_type,
                                  const std::optional<std::string>& error) {
    if (events == nullptr) {
        return;
    }
    // The payload is encoded by its record table and parsed back, because the encoder yields text
    // while the hub is given a JSON value.
    const documents::DocumentStatusEvent payload{std::string(document_id), std::string(status),
                                                 doc_type, error};
    (void)events->emit(document_status_event, nlohmann::json::parse(records::encode_reply(payload)));
}

void log_document_processed(applog::AppLog& log, std::string_view level, std::string_view message,
                            const documents::DocumentRecord& document,
                            const std::optional<ProcessingStart>& start, nlohmann::json data) {
    // Setting a named key on a JSON array or string throws, so a value that is not an object is
    // replaced and its content dropped.
    if (!data.is_object()) {
        data = nlohmann::json::object();
    }
    data["documentId"] = document.id;
    data["filename"] = document.filename;
    data["company"] = document.company;
    data["source"] = document.source;
    if (start && start->clock != nullptr) {
        const auto elapsed = start->clock->now() - start->at;
        // Clamped before the unsigned cast: a clock that went back 5 ms gives -5, which would wrap
        // to a huge number.
        data["durationMs"] = static_cast<std::uint64_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    }
    log.append(applog::app_log_file, level, "extraction", message, data);
}

}  // namespace zorvane::processing
