/*
 * Takes one claimed document from its stored bytes to a written outcome. extract_document checks
 * what the work depends on, gets an access token and hands over to a short-lived Extraction, whose
 * run picks the text to send, asks the model and ends in succeed or fail. Both write the database
 * first and only then log and emit the status event. A stop request seen during the PDF reading,
 * the model request or a retry wait leaves by a plain success with nothing recorded. An error
 * returned from here means that no outcome was written.
 */
#include "src/processing/document_extraction.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "src/auth/session_tokens.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/documents/write_transaction.h"
#include "src/processing/document_status.h"
#include "src/processing/model_request.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

constexpr std::string_view pdf_media_type = "application/pdf";
constexpr std::string_view too_small_message = "File is empty or too small to read.";
constexpr std::string_view no_readable_text_message =
    "PDF has no readable text. Upload a real scan or export, not an empty file.";
// A busy database at the success writes is waited for (the connection's busy time-out)
// and the whole transaction tried this many times before the result is given up.
constexpr int success_write_tries = 3;
// The waits before another try are slept in slices, so a stop request ends them early.
constexpr auto wait_slice = std::chrono::milliseconds(100);

// The text picked from a PDF, with the name of the source it came from. The page count is absent
// for form data, which brings none.
struct ChosenText {
    std::string text;           // what the model is sent
    std::string method;         // document_text.method
    std::optional<std::uint32_t> page_count;
};

// The content and page count stored for a method, from what was sent and what came back.
struct StoredText {
    std::string content;
    std::optional<std::uint32_t> page_count;
};

// The method decides whose words are kept. The three PDF methods read from chosen, so it must be
// set for them; run guarantees this by taking those names only from a chosen text. Any other
// method falls through to the model's own answer.
StoredText stored_text(const std::string& method, const std::optional<ChosenText>& chosen,
                       const ExtractionResult& result) {
    // A transcript of nothing but white space counts as no transcript, so it can't replace text
    // that was read from the file.
    const bool model_text = !util::trim_unicode_whitespace(result.full_text).empty();
    if (method == "layout") {
        // The layout text is stored exactly as sent, with its own page count, even when the model
        // returned a full text.
        return {chosen->text, chosen->page_count};
    }
    if (method == "xfa_xml") {
        return {model_text ? result.full_text : chosen->text, result.page_count};
    }
    if (method == "native_pdf") {
        // The model's text and page count win when present, and the reader's stand in for
        // whichever is missing. With a count of 4 from the model and 5 from the reader, 4 is
        // stored.
        return {model_text ? result.full_text : chosen->text,
                result.page_count ? result.page_count : chosen->page_count};
    }
    return {result.full_text, result.page_count};
}

// Sleeps `span` of the clock, in slices so a stop request ends it early; false when stopped.
bool wait_unless_stopped(platform::Clock& clock, platform::Clock::duration span,
                         const std::stop_token& stop) {
    // The end is fixed once and the rest is measured anew on each turn, so slices that oversleep
    // don't add up to a longer wait.
    const auto end = clock.now() + span;
    while (true) {
        // Asked before the time left, so a stop that arrives during the last slice still answers
        // false.
        if (stop.stop_requested()) {
            return false;
        }
        const auto left = end - clock.now();
        if (left <= platform::Clock::duration::zero()) {
            return true;
        }
        // The smaller of the two keeps the last slice from running past the end: with 30 ms left
        // it sleeps 30 ms, not 100.
        clock.sleep_for(std::min<platform::Clock::duration>(left, wait_slice));
    }
}

// The work on one document, made for a single call of run. It holds references to the processing
// settings, the state and the document record, so all three must outlive it.
class Extraction {
public:
    Extraction(const DocumentProcessing& processing, documents::DocumentsState& state,
               const documents::DocumentRecord& document, std::stop_token stop)
        : processing_(processing), state_(state), document_(document), stop_(std::move(stop)) {}

    // The failure road: another try after a wait while the failure is temporary and tries
    // remain, otherwise 'failed'.
    std::expected<void, std::string> fail(const ExtractionError& error) {
        const auto attempts = documents::read_first_row(
            *state_.pool, "SELECT attempts FROM documents WHERE id = ?", {document_.id},
            [](const documents::Row& row) { return row.integer("attempts"); });
        if (!attempts) {
            return std::unexpected(attempts.error().message);
        }
        // The count as it stood before this failure; a row that is no longer there reads as 0.
        const std::int64_t before = attempts->value_or(0);
        // With a limit of 3, temporary failures at counts 0 and 1 are tried again, and one at
        // count 2 is final because 2 + 1 is not below 3. A permanent error never gets another try.
        const bool retry = !error.permanent && before + 1 < tries_while_temporary;
        if (retry) {
            // One shifted by the number of this try: 1 << 1 gives 2 s after the first failure, 1
            // << 2 gives 4 s after the second. The clamp keeps the shift within 1 to 2 whatever
            // the stored count is.
            const auto wait = std::chrono::seconds(std::int64_t{1} << std::clamp<std::int64_t>(before + 1, 1, 2));
            // The wait comes before the failure is recorded, so the document isn't 'pending' again
            // until it has passed. A stop during the wait records nothing, and this try isn't
            // counted.
            if (!wait_unless_stopped(*processing_.clock, wait, stop_)) {
                return {};
            }
        }
        if (auto recorded =
                documents::record_document_failure(*state_.pool, document_.id, error.message, retry);
            !recorded) {
            return std::unexpected(recorded.error().message);
        }
        log_document_processed(*processing_.log, retry ? "warn" : "error", "extraction failed",
                               document_, start_,
                               {{"error", error.message}, {"attempts", before + 1}, {"retry", retry}});
        emit_document_status_changed(processing_.events, document_.id, retry ? "pending" : "failed",
                                     std::nullopt, error.message);
        return {};
    }

    // The three writes of a success in one transaction, then the log line and the event.
    std::expected<void, std::string> succeed(const std::string& method,
                                             const std::optional<ChosenText>& chosen,
                                             const ExtractionResult& result) {
        const StoredText text = stored_text(method, chosen, result);
        // Taken once, outside the closure, so each repeated transaction writes the same time.
        const std::string now = documents::now_utc_iso();
        // May run several times when the database is busy, so it changes nothing but the database
        // and only reads what it captures.
        const auto write = [&](documents::Connection& connection)
            -> std::expected<bool, documents::DbError> {
            const auto statement = documents::read_first_row(
                connection, "SELECT 1 AS found FROM document_statements WHERE document_id = ?",
                {document_.id}, [](const documents::Row& row) { return row.integer("found"); });
            if (!statement) {
                return std::unexpected(statement.error());
            }
            const documents::BindValue page_count =
                text.page_count ? documents::BindValue(std::int64_t{*text.page_count})
                                : documents::BindValue(nullptr);
            // A document with a document_statements row keeps the doc_type it has; only the others
            // take the model's, which becomes NULL when the model named none.
            const auto updated =
                statement->has_value()
                    ? documents::run_statement(
                          connection,
                          "UPDATE documents SET status = 'ready', error = NULL, page_count = ?, "
                          "updated_at = ? WHERE id = ?",
                          {page_count, now, document_.id})
                    : documents::run_statement(
                          connection,
                          "UPDATE documents SET status = 'ready', error = NULL, doc_type = ?, "
                          "page_count = ?, updated_at = ? WHERE id = ?",
                          {documents::bind_optional_text(result.doc_type), page_count, now,
                           document_.id});
            if (!updated) {
                return std::unexpected(updated.error());
            }
            // A document processed again already has a row here, so the insert turns into an
            // update and the old content and method are replaced.
            const auto texts = documents::run_statement(
                connection,
                "INSERT INTO document_text (document_id, content, method) VALUES (?, ?, ?) "
                "ON CONFLICT(document_id) DO UPDATE SET content = excluded.content, "
                "method = excluded.method",
                {document_.id, text.content, method});
            if (!texts) {
                return std::unexpected(texts.error());
            }
            const auto fields = documents::run_statement(
                connection,
                "INSERT INTO document_extractions (document_id, fields_json, confidence) "
                "VALUES (?, ?, ?) ON CONFLICT(document_id) DO UPDATE SET "
                "fields_json = excluded.fields_json, confidence = excluded.confidence",
                {document_.id, result.fields_json,
                 result.confidence ? documents::BindValue(*result.confidence)
                                   : documents::BindValue(nullptr)});
            if (!fields) {
                return std::unexpected(fields.error());
            }
            return true;
        };
        std::expected<bool, documents::DbError> written;
        for (int attempt = 1; attempt <= success_write_tries; ++attempt) {
            written = documents::in_write_transaction(*state_.pool, write);
            // Only a busy database is worth another round. Any other error, or a stop request,
            // ends the loop with the last result kept in written.
            if (written || !is_busy(written.error()) || stop_.stop_requested()) {
                break;
            }
        }
        if (!written) {
            return std::unexpected(written.error().message);
        }
        log_document_processed(
            *processing_.log, "info", "extraction finished", document_, start_,
            {{"docType", result.doc_type ? nlohmann::json(*result.doc_type) : nlohmann::json()},
             {"pages", text.page_count ? nlohmann::json(*text.page_count) : nlohmann::json()},
             {"method", method}});
        emit_document_status_changed(processing_.events, document_.id, "ready", result.doc_type);
        return {};
    }

    std::expected<void, std::string> run(const ExtractionRequestContext& request) {
        log_document_processed(*processing_.log, "info", "extraction started", document_,
                               std::nullopt);
        // Set before the first step that can fail, because fail and succeed both pass it to their
        // log lines. Time spent waiting for a retry is therefore included.
        start_ = ProcessingStart{processing_.clock, processing_.clock->now()};
        auto bytes = documents::read_blob(*processing_.data_folder, document_.sha256);
        if (!bytes) {
            return fail({bytes.error(), true});
        }
        // Applies to images as well as PDFs: 63 bytes fail for good, 64 go on.
        if (bytes->size() < smallest_worked_file) {
            return fail({std::string(too_small_message), true});
        }
        // A copy, so this document's stop token goes into its own settings and the shared ones
        // stay untouched.
        ExtractionClientSettings settings = processing_.extraction_client;
        settings.stop = stop_;
        std::optional<ChosenText> chosen;
        // Stays for images and for PDFs sent as a file, where the only text to store is the
        // model's.
        std::string method = "model_ocr";
        if (document_.media_type == pdf_media_type) {
            auto choice = choose_text(*bytes);
            // Checked before the choice is looked at: a helper ended by the shutdown could
            // otherwise pass for a broken PDF and fail the document for good.
            if (stop_.stop_requested() || pdf_helpers_stopping()) {
                // The program is ending and its PDF helpers with it: the document stays
                // 'extracting' until the next start.
                return {};
            }
            if (!choice) {
                return fail(choice.error());
            }
            chosen = std::move(*choice);
            if (chosen) {
                method = chosen->method;
            }
        }
        // Without a chosen text the file itself goes: an image with its media type, or a PDF
        // the readers found no usable text in.
        auto result = chosen ? extract_fields_from_text(request, chosen->text, document_.filename, settings)
                             : extract_fields_from_file(request, *bytes, document_.media_type,
                                                        document_.filename, settings);
        // Comes before the result is judged, so a request cut short by the stop isn't counted as a
        // failed try. An answer that arrived just before the stop is dropped too.
        if (stop_.stop_requested()) {
            // The program is ending: the document stays 'extracting' until the next start.
            return {};
        }
        if (!result) {
            // The one call of fail whose error may be temporary; the others in run all pass
            // permanent ones.
            return fail(result.error());
        }
        return succeed(method, chosen, *result);
    }

private:
    bool pdf_helpers_stopping() const {
        return processing_.pdf_helper.jobs != nullptr && processing_.pdf_helper.jobs->stopping();
    }

    // Told by the message, since the kind alone covers other statement errors too. The closing
    // bracket keeps "(code: 5)" from matching longer codes, so 517 is listed separately.
    static bool is_busy(const documents::DbError& error) {
        return error.kind == documents::DbErrorKind::Statement &&
               (error.message.find("database is locked") != std::string::npos ||
                error.message.find("(code: 5)") != std::string::npos ||
                error.message.find("(code: 517)") != std::string::npos);
    }

    // Which text of a PDF goes to the model: none (the file itself), or a failure.
    std::expected<std::optional<ChosenText>, ExtractionError> choose_text(const std::string& bytes) {
        // A throw here is not caught: going on without the PDF's text would send the file on as
        // if it had none. The worker fails the document with the exception's message.
        PdfTextCandidates candidates = choose_pdf_text(processing_.pdf_helper, bytes);
        if (candidates.helper_failure) {
            return std::unexpected(
                ExtractionError{"PDF could not be read: " + candidates.helper_failure->reason, true});
        }
        const ExtractionError placeholder{xfa_placeholder_notice(), true};
        // Form data wins over any layout or plain text found beside it.
        if (candidates.form_text) {
            return ChosenText{std::move(*candidates.form_text), "xfa_xml", std::nullopt};
        }
        if (candidates.layout) {
            // choose_pdf_text keeps a placeholder layout whatever its length, so that it is
            // recognised here and refused instead of being sent to the model.
            if (is_adobe_placeholder_text(candidates.layout->markdown)) {
                return std::unexpected(placeholder);
            }
            return ChosenText{std::move(candidates.layout->markdown), "layout",
                              candidates.layout->page_count};
        }
        if (candidates.plain) {
            // Sufficiency is asked first, so the placeholder check below only sees text too thin
            // to send.
            if (is_text_sufficient(candidates.plain->text, candidates.plain->page_count)) {
                return ChosenText{std::move(candidates.plain->text), "native_pdf",
                                  candidates.plain->page_count};
            }
            if (is_adobe_placeholder_text(candidates.plain->text)) {
                return std::unexpected(placeholder);
            }
        }
        // Reached when no source gave usable text. A PDF of up to 8191 bytes fails here; from 8192
        // bytes on, the empty answer sends the file itself.
        if (bytes.size() <= largest_pdf_failing_without_text) {
            return std::unexpected(ExtractionError{std::string(no_readable_text_message), true});
        }
        return std::nullopt;
    }

    const DocumentProcessing& processing_;
    documents::DocumentsState& state_;
    const documents::DocumentRecord& document_;
    std::stop_token stop_;
    // Empty until run has logged the start.
    std::optional<ProcessingStart> start_;
};

}  // namespace

PdfTextCandidates choose_pdf_text(const PdfHelperSettings& helper, std::string_view pdf) {
    PdfTextCandidates candidates;
    FormAndLayoutText sources = extract_form_and_layout_text(helper, pdf);
    if (sources.helper_failure) {
        candidates.helper_failure = std::move(sources.helper_failure);
        return candidates;
    }
    candidates.form_text = std::move(sources.form_text);
    if (sources.layout) {
        // At least one page is assumed, so a count of 0 can't lower the bar to nothing. Three
        // pages need more than 600 characters: 601 are kept, 600 are not. The 64-bit type keeps
        // the product from overflowing.
        const std::uint64_t pages = std::max<std::uint32_t>(sources.layout->page_count, 1);
        if (is_adobe_placeholder_text(sources.layout->markdown) ||
            util::count_chars(sources.layout->markdown) > 200 * pages) {
            candidates.layout = std::move(sources.layout);
            return candidates;
        }
    }
    auto plain = extract_pdf_plain_text(helper, pdf);
    if (plain) {
        candidates.plain = std::move(*plain);
    } else if (plain.error().helper_failure &&
               is_helper_limit_or_crash(*plain.error().helper_failure)) {
        // Only a limit or a crash is passed on. Other errors of the plain reader leave all its
        // fields empty, which choose_text treats as a PDF without plain text.
        candidates.helper_failure = std::move(plain.error().helper_failure);
    }
    return candidates;
}

std::expected<void, std::string> extract_document(const DocumentProcessing& processing,
                                                  std::string_view id, std::stop_token stop) {
    if (processing.documents == nullptr) {
        return std::unexpected(std::string("DocumentsState missing"));
    }
    documents::DocumentsState& state = *processing.documents;
    emit_document_status_changed(processing.events, id, "extracting");
    auto found = documents::get_document(*state.pool, id);
    if (!found) {
        return std::unexpected(std::move(found.error().message));
    }
    // The outer result tells of a database failure, the inner optional of a row that doesn't
    // exist.
    if (!*found) {
        return std::unexpected("missing document " + std::string(id));
    }
    // Refers into found, which must stay alive and unmoved until run has returned.
    const documents::DocumentRecord& document = **found;
    // Must come before the token and the blob are fetched, as both dereference the folder.
    if (!processing.data_folder) {
        return std::unexpected(std::string("the application data folder is not known"));
    }
    auto token = auth::fresh_access_token(auth::SessionAccess{*processing.auth, *processing.data_folder});
    if (!token) {
        // Not a failure of the document: it waits in the queue for a sign-in.
        log_document_processed(*processing.log, "info", "extraction waits: not signed in", document,
                               std::nullopt);
        // The claim is given back before the event goes out, so 'pending' is announced only once
        // it has been stored.
        if (auto released = documents::release_document_claim(*state.pool, document.id); !released) {
            return std::unexpected(std::move(released.error().message));
        }
        emit_document_status_changed(processing.events, document.id, "pending");
        return {};
    }
    const ExtractionRequestContext request{
        .api_origin = std::move(token->api_origin),
        .access_token = std::move(token->access_token),
        .organization_id = organization_for_company(state, document.company),
        .document_id = document.id};
    return Extraction(processing, state, document, std::move(stop)).run(request);
}

}  // namespace zorvane::processing
