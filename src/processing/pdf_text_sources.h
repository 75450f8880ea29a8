// The text sources of a PDF for the document worker and the previews, and the tests by
// which the worker chooses among them. The PDF itself is opened only in the helper process
// (pdf_helper_process.h); these functions run it and never fail because of what it does:
// a crash or a limit is reported, and the caller goes on.
//
// Blocking (the helper runs a job); call them from the blocking pool. No shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/processing/pdf_helper_process.h"

namespace zorvane::processing {

// The bytes as the PDF readers read them: unchanged, or, when "%%EOF" is followed by three
// or more PDF white-space bytes (NUL, tab, line feed, form feed, carriage return, space),
// cut after "%%EOF" with one line feed added. The answer views `bytes` or, after a cut,
// `copy`, which this function fills.
[[nodiscard]] std::string_view normalize_pdf_tail(std::string_view bytes, std::string& copy);

// A crash or a limit (time, memory, answer size): what the file did to the reader, as
// opposed to a reader that could not start or answered nonsense.
[[nodiscard]] bool is_helper_limit_or_crash(const PdfHelperFailure& failure);

struct LayoutText {
    std::string markdown;  // untrimmed, never blank
    std::uint32_t page_count = 0;
};

struct LayoutTextOutcome {
    // None on every failure, and for a PDF that is not text-based with no page needing OCR.
    std::optional<LayoutText> text;
    // Set when the helper crashed or ran into a limit: the worker fails the document with it.
    std::optional<PdfHelperFailure> helper_failure;
};

[[nodiscard]] LayoutTextOutcome extract_pdf_layout_text(const PdfHelperSettings& helper,
                                                        std::string_view pdf);

struct PlainText {
    std::string text;  // trimmed; may be empty
    std::optional<std::uint32_t> page_count;
};

struct PlainTextError {
    // "PDF text extraction failed: " + the reason, or, after a crash of the reader,
    // "PDF parser panicked (malformed font dictionary or content stream)".
    std::string message;
    std::optional<PdfHelperFailure> helper_failure;
};

[[nodiscard]] std::expected<PlainText, PlainTextError> extract_pdf_plain_text(
    const PdfHelperSettings& helper, std::string_view pdf);

struct XfaTextOutcome {
    // The form text exactly as read (not trimmed), only when it is usable form text.
    std::optional<std::string> text;
    // Set when the helper crashed or ran into a limit: the caller decides what that means.
    std::optional<PdfHelperFailure> helper_failure;
};

// The field values of an XFA form (xfa_form_text.h), read in the helper with qpdf, at most
// 20,000 characters, kept only when is_usable_form_text holds.
[[nodiscard]] XfaTextOutcome extract_xfa_form_text(const PdfHelperSettings& helper,
                                                   std::string_view pdf);

struct FormAndLayoutText {
    // The usable form text, as extract_xfa_form_text keeps it.
    std::optional<std::string> form_text;
    // The layout text, as extract_pdf_layout_text gives it.
    std::optional<LayoutText> layout;
    // Set when the helper crashed or ran into a limit.
    std::optional<PdfHelperFailure> helper_failure;
};

// The form text and the layout text in one helper job.
[[nodiscard]] FormAndLayoutText extract_form_and_layout_text(const PdfHelperSettings& helper,
                                                             std::string_view pdf);

// Pages estimated from the bytes: occurrences of "/Type /Page" beyond those of
// "/Type /Pages", or none when there are none beyond.
[[nodiscard]] std::optional<std::uint32_t> estimate_pdf_page_count(std::string_view pdf);

// Trimmed, at least 40 characters, and not the placeholder page.
[[nodiscard]] bool is_usable_form_text(std::string_view text);
// The page Adobe's dynamic forms show to every other viewer.
[[nodiscard]] bool is_adobe_placeholder_text(std::string_view text);
// More than 200 characters per page (a missing or zero page count counts as one page), and
// not the placeholder page.
[[nodiscard]] bool is_text_sufficient(std::string_view text, std::optional<std::uint32_t> pages);
[[nodiscard]] std::string xfa_placeholder_notice();

}  // namespace zorvane::processing
