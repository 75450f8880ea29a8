// Reading the PDF helper's answer (pdf_helper_protocol.h). The answer comes from a process
// that has read a hostile file, so it is read like any outside input: nesting is capped
// before anything is built, every member is checked for its kind, and anything else is
// refused with a reason.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/processing/pdf_conversion.h"
#include "src/processing/pdf_detection.h"
#include "src/processing/pdf_helper_process.h"
#include "src/processing/pdf_pages.h"

namespace zorvane::processing {

// One operation's outcome: its result, or the reader's own error text.
template <typename T>
using PdfOperationResult = std::expected<T, std::string>;

struct PdfHelperAnswer {
    std::optional<PdfOperationResult<PdfDetection>> detection;
    std::optional<PdfOperationResult<std::string>> layout_markdown;
    std::optional<PdfOperationResult<std::string>> plain_text;
    // The XFA form text, or none when the form has none.
    std::optional<PdfOperationResult<std::optional<std::string>>> xfa_text;
    // The full conversion.
    std::optional<PdfOperationResult<PdfConversion>> conversion;
    // The page count the file declares and the sizes of its first pages.
    std::optional<PdfOperationResult<PdfPages>> page_sizes;
};

[[nodiscard]] std::expected<PdfHelperAnswer, std::string> read_pdf_helper_answer(
    std::string_view json);

// Runs one helper job and reads its answer; an answer that cannot be read is the failure
// "unreadable_answer".
[[nodiscard]] std::expected<PdfHelperAnswer, PdfHelperFailure> run_pdf_helper_job(
    const PdfHelperSettings& settings, std::string_view operations, std::string_view pdf);
// The same on a stored document open for reading (run_pdf_helper_on_file).
[[nodiscard]] std::expected<PdfHelperAnswer, PdfHelperFailure> run_pdf_helper_job_on_file(
    const PdfHelperSettings& settings, std::string_view operations, int pdf_file);

}  // namespace zorvane::processing
