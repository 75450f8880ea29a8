// The extraction of one document the worker claimed ('extracting'): its stored file read,
// the text of a PDF chosen (the form data, the layout text, the plain text, or else the
// file itself), the language model asked for its fields, and the outcome written: 'ready'
// with text and fields in one transaction, 'pending' again (not signed in, or a temporary
// failure after a wait of 2 s or 4 s on the clock), or 'failed' with the reason.
//
// Document text and the model's output are data: they reach the database only as bound
// values and are never used in a path, a command or a format. A crash or limit of the PDF
// helper fails the document at once and for good ("PDF could not be read: " + the reason)
// instead of sending a file the reader could not survive to the model.
//
// Blocking (the helper, the model request, the database); runs on the document's own
// thread, two at a time under the worker.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/applog/app_log.h"
#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/platform/clock.h"
#include "src/platform/event_hub.h"
#include "src/processing/extraction_client.h"
#include "src/processing/pdf_helper_process.h"
#include "src/processing/pdf_text_sources.h"

namespace zorvane::processing {

// What the extraction and the worker reach of the program.
struct DocumentProcessing {
    // Null: the documents state is not registered.
    documents::DocumentsState* documents = nullptr;
    auth::AuthState* auth = nullptr;
    std::optional<std::filesystem::path> data_folder;
    applog::AppLog* log = nullptr;
    // Null: no page to tell (events are then dropped).
    platform::EventHub* events = nullptr;
    PdfHelperSettings pdf_helper;
    ExtractionClientSettings extraction_client;
    // The waits before another try and the durations of the log lines.
    platform::Clock* clock = &platform::steady_clock();
};

inline constexpr std::size_t smallest_worked_file = 64;
inline constexpr std::size_t largest_pdf_failing_without_text = 8191;
inline constexpr std::int64_t tries_while_temporary = 3;

// The text sources of a PDF, each possibly absent.
struct PdfTextCandidates {
    std::optional<std::string> form_text;
    std::optional<LayoutText> layout;
    std::optional<PlainText> plain;
    // The helper crashed or ran into a limit: the document fails with it.
    std::optional<PdfHelperFailure> helper_failure;
};

// The form text and the layout text in one helper job; the layout kept only when it is the
// Acrobat placeholder or has more than 200 characters per page; the plain text (a second
// job) only when no layout was kept. Never fails.
[[nodiscard]] PdfTextCandidates choose_pdf_text(const PdfHelperSettings& helper,
                                                std::string_view pdf);

// Carries the document to its outcome. Answers an error text only when no outcome could be
// recorded ("DocumentsState missing", "missing document {id}", a database failure, the
// data folder unknown); the worker then fails the document itself. A stop request ends a
// model request or a wait early and leaves the document 'extracting' (set back to 'pending'
// at the next start), answering success.
[[nodiscard]] std::expected<void, std::string> extract_document(const DocumentProcessing& processing,
                                                                std::string_view id,
                                                                std::stop_token stop = {});

}  // namespace zorvane::processing
