/*
 * Runs three helper jobs in turn over one shared view of the bytes and collects their results and
 * timings in one record. The two analyser jobs go through `run_step`, which folds a failed job, an
 * absent result and a reported error into one text for `errors`. The plain-text job has its own
 * extractor, whose message is prefixed here. No step stops the next, so `errors` holds zero to
 * three entries in step order.
 */
#include "src/processing/pdf_preview.h"

#include <chrono>

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_helper_protocol.h"
#include "src/processing/pdf_text_sources.h"

namespace zorvane::processing {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_milliseconds_since(Clock::time_point start) {
    // The steady clock never runs backwards, so the count cannot be negative and the cast cannot
    // wrap. Part milliseconds are cut off: 1.9 ms is reported as 1.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string step_error(std::string_view label, std::string_view error) {
    return std::string(label) + ": " + std::string(error);
}

// A crash is the step breaking down; a limit or any other failure of the helper is the
// step's error with the helper's reason.
std::string helper_failure_entry(std::string_view label, const PdfHelperFailure& failure) {
    if (failure.kind == PdfHelperFailureKind::crashed) {
        return std::string(label) + " panicked";
    }
    return step_error(label, failure.reason);
}

// One helper job for one operation: its result, or the entry for `errors`.
template <typename T>
std::expected<T, std::string> run_step(const PdfHelperSettings& helper, std::string_view operation,
                                       std::string_view label, std::string_view bytes,
                                       std::optional<PdfOperationResult<T>> PdfHelperAnswer::*member) {
    auto answer = run_pdf_helper_job(helper, operation, bytes);
    if (!answer) {
        return std::unexpected(helper_failure_entry(label, answer.error()));
    }
    // Success has three layers: the job ran, its answer holds this operation's member, and that
    // member holds a value and not an error. Each is tested before the next is dereferenced.
    auto& result = (*answer).*member;
    if (!result) {
        return std::unexpected(step_error(label, "the PDF reader gave no answer"));
    }
    if (!*result) {
        return std::unexpected(step_error(label, result->error()));
    }
    return std::move(**result);
}

}  // namespace

PdfPreview run_pdf_preview_parsers(const PdfHelperSettings& helper, std::string filename,
                                   std::string_view bytes) {
    PdfPreview preview;
    preview.filename = std::move(filename);
    preview.byte_size = bytes.size();
    // `pdf` may be a view into `copy`, so `copy` must stay alive and unchanged until the last step
    // has run.
    std::string copy;
    const std::string_view pdf = normalize_pdf_tail(bytes, copy);

    auto start = Clock::now();
    auto conversion = run_step<PdfConversion>(helper, pdf_helper_protocol::convert,
                                              analyser_step_label, pdf, &PdfHelperAnswer::conversion);
    if (conversion) {
        preview.pdf_type = std::move(conversion->detection.classification);
        preview.page_count = conversion->detection.page_count;
        preview.pages_needing_ocr = std::move(conversion->detection.pages_needing_ocr);
        preview.is_complex = conversion->is_complex;
        preview.pages_with_tables = std::move(conversion->pages_with_tables);
        preview.pages_with_columns = std::move(conversion->pages_with_columns);
        preview.has_encoding_issues = conversion->has_encoding_issues;
        preview.markdown = std::move(conversion->markdown);
    } else {
        preview.errors.push_back(std::move(conversion.error()));
    }
    // Taken on both branches, so a failed step still reports how long it took. `start` is then
    // reset, which keeps each step's time separate.
    preview.markdown_ms = whole_milliseconds_since(start);

    start = Clock::now();
    // Taken as rendered, even when blank.
    auto layout = run_step<std::string>(helper, pdf_helper_protocol::layout, layout_step_label, pdf,
                                        &PdfHelperAnswer::layout_markdown);
    if (layout) {
        preview.layout_markdown = std::move(*layout);
    } else {
        preview.errors.push_back(std::move(layout.error()));
    }
    preview.layout_ms = whole_milliseconds_since(start);

    start = Clock::now();
    // The extractor the document worker uses, with its own messages (a crash included).
    auto plain = extract_pdf_plain_text(helper, pdf);
    if (plain) {
        // Only the text is taken; `page_count` stays the analyser's, or 0 if that step failed.
        preview.current_text = std::move(plain->text);
    } else {
        preview.errors.push_back(step_error(plain_text_step_label, plain.error().message));
    }
    preview.current_ms = whole_milliseconds_since(start);
    return preview;
}

}  // namespace zorvane::processing
