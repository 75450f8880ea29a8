/*
 * Gets text out of a PDF by three routes (positioned layout, XFA form, plain text) and judges
 * whether a text is worth using. Each extractor normalises the file's tail, runs a single helper
 * job and unpacks the answer. The layout and form extractors treat most shortfalls as "no text"
 * and report only a helper limit or crash, while the plain-text extractor returns a message for
 * every failure. The page estimate and the text checks work on the given bytes alone, without a
 * helper.
 */
#include "src/processing/pdf_text_sources.h"

#include "src/processing/pdf_helper_answer.h"
#include "src/processing/pdf_helper_protocol.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

bool is_pdf_white_space(char byte) {
    return byte == '\0' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ||
           byte == ' ';
}

// Counts matches that do not overlap, as each search resumes after the last match. `pattern` must
// not be empty, or the search would never advance.
std::size_t count_occurrences(std::string_view text, std::string_view pattern) {
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size())) {
        ++count;
    }
    return count;
}

// Keeps a failure only if it is a limit or a crash. Any other kind becomes nullopt, which callers
// cannot tell from a PDF that simply had no such text.
std::optional<PdfHelperFailure> limit_or_crash(PdfHelperFailure failure) {
    if (is_helper_limit_or_crash(failure)) {
        return failure;
    }
    return std::nullopt;
}

// The layout text of an answer that asked for it: only for a text-based PDF with no page
// needing OCR, and only when it is not blank.
std::optional<LayoutText> layout_from_answer(PdfHelperAnswer& answer) {
    // The outer test asks whether the answer has a detection, the inner one whether detection
    // succeeded.
    if (!answer.detection || !*answer.detection) {
        return std::nullopt;
    }
    const PdfDetection& detection = **answer.detection;
    if (detection.classification != "text_based" || !detection.pages_needing_ocr.empty()) {
        return std::nullopt;
    }
    if (!answer.layout_markdown || !*answer.layout_markdown) {
        return std::nullopt;
    }
    std::string& markdown = **answer.layout_markdown;
    // Trimming serves only the blank test; the markdown is handed on with its outer white space
    // intact.
    if (util::trim_unicode_whitespace(markdown).empty()) {
        return std::nullopt;
    }
    return LayoutText{std::move(markdown), detection.page_count};
}

// The form text of an answer that asked for it, when it is usable.
std::optional<std::string> form_text_from_answer(PdfHelperAnswer& answer) {
    // Three layers are checked in order: the operation was answered, it succeeded, and it found a
    // form text. Only then is the text itself judged.
    if (answer.xfa_text && *answer.xfa_text && **answer.xfa_text &&
        is_usable_form_text(***answer.xfa_text)) {
        return std::move(***answer.xfa_text);
    }
    return std::nullopt;
}

}  // namespace

bool is_helper_limit_or_crash(const PdfHelperFailure& failure) {
    return failure.kind == PdfHelperFailureKind::crashed ||
           failure.kind == PdfHelperFailureKind::time_limit ||
           failure.kind == PdfHelperFailureKind::memory_limit ||
           failure.kind == PdfHelperFailureKind::output_limit;
}

// The result views either `bytes` or `copy`, so both must outlive it. Running it again on its own
// result changes nothing, because at most one white-space byte then follows the marker; callers
// may therefore pass bytes that are already normalised.
std::string_view normalize_pdf_tail(std::string_view bytes, std::string& copy) {
    std::size_t end = bytes.size();
    while (end > 0 && is_pdf_white_space(bytes[end - 1])) {
        --end;
    }
    const std::size_t trailing = bytes.size() - end;
    // Rewrites only when more than two white-space bytes follow the end marker: `%%EOF` with three
    // newlines becomes `%%EOF` with one, while `%%EOF\r\n` is returned as it is, without a copy.
    // `end >= 5` keeps the subtraction from wrapping on very short input.
    if (trailing > 2 && end >= 5 && bytes.substr(end - 5, 5) == "%%EOF") {
        copy.assign(bytes.substr(0, end));
        copy += '\n';
        return copy;
    }
    return bytes;
}

LayoutTextOutcome extract_pdf_layout_text(const PdfHelperSettings& helper, std::string_view pdf) {
    std::string copy;
    const std::string_view bytes = normalize_pdf_tail(pdf, copy);
    // One job: the helper renders the layout only after detection found a text-based PDF
    // with no page needing OCR, so scanned and mixed PDFs never pay for it.
    auto answer = run_pdf_helper_job(helper, pdf_helper_protocol::layout_when_text_based, bytes);
    LayoutTextOutcome outcome;
    if (!answer) {
        outcome.helper_failure = limit_or_crash(std::move(answer.error()));
        return outcome;
    }
    outcome.text = layout_from_answer(*answer);
    return outcome;
}

FormAndLayoutText extract_form_and_layout_text(const PdfHelperSettings& helper,
                                               std::string_view pdf) {
    std::string copy;
    const std::string_view bytes = normalize_pdf_tail(pdf, copy);
    // Two operations separated by a space make one request, so both texts come from a single job.
    // A failed job therefore loses both.
    const std::string request = std::string(pdf_helper_protocol::xfa) + " " +
                                std::string(pdf_helper_protocol::layout_when_text_based);
    auto answer = run_pdf_helper_job(helper, request, bytes);
    FormAndLayoutText outcome;
    if (!answer) {
        outcome.helper_failure = limit_or_crash(std::move(answer.error()));
        return outcome;
    }
    outcome.form_text = form_text_from_answer(*answer);
    outcome.layout = layout_from_answer(*answer);
    return outcome;
}

std::expected<PlainText, PlainTextError> extract_pdf_plain_text(const PdfHelperSettings& helper,
                                                                std::string_view pdf) {
    std::string copy;
    const std::string_view bytes = normalize_pdf_tail(pdf, copy);
    auto answer = run_pdf_helper_job(helper, pdf_helper_protocol::plain, bytes);
    if (!answer) {
        // The message is built before the failure is moved into `helper_failure`, since it reads
        // the failure's kind and reason. Unlike the other extractors, this one passes on every
        // kind of failure.
        PlainTextError error;
        error.message = answer.error().kind == PdfHelperFailureKind::crashed
                            ? "PDF parser panicked (malformed font dictionary or content stream)"
                            : "PDF text extraction failed: " + answer.error().reason;
        error.helper_failure = std::move(answer.error());
        return std::unexpected(std::move(error));
    }
    if (!answer->plain_text) {
        return std::unexpected(
            PlainTextError{"PDF text extraction failed: the PDF reader gave no text", std::nullopt});
    }
    if (!*answer->plain_text) {
        return std::unexpected(PlainTextError{
            "PDF text extraction failed: " + answer->plain_text->error(), std::nullopt});
    }
    // The page count is estimated from the raw bytes, not taken from the helper, and may be absent
    // even when there is text.
    return PlainText{std::string(util::trim_unicode_whitespace(**answer->plain_text)),
                     estimate_pdf_page_count(bytes)};
}

XfaTextOutcome extract_xfa_form_text(const PdfHelperSettings& helper, std::string_view pdf) {
    std::string copy;
    const std::string_view bytes = normalize_pdf_tail(pdf, copy);
    auto answer = run_pdf_helper_job(helper, pdf_helper_protocol::xfa, bytes);
    XfaTextOutcome outcome;
    if (!answer) {
        outcome.helper_failure = limit_or_crash(std::move(answer.error()));
        return outcome;
    }
    outcome.text = form_text_from_answer(*answer);
    return outcome;
}

std::optional<std::uint32_t> estimate_pdf_page_count(std::string_view pdf) {
    // Counting on the bytes equals counting on the text with invalid sequences replaced:
    // a replacement never swallows an ASCII byte.
    const std::size_t pages = count_occurrences(pdf, "/Type /Page");
    const std::size_t trees = count_occurrences(pdf, "/Type /Pages");
    if (pages <= trees) {
        return std::nullopt;
    }
    const std::size_t difference = pages - trees;
    return static_cast<std::uint32_t>(std::min<std::size_t>(difference, UINT32_MAX));
}

// Needs at least 40 characters, not bytes, once outer white space is gone, and must not be the
// placeholder page.
bool is_usable_form_text(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    return util::count_chars(trimmed) >= 40 && !is_adobe_placeholder_text(trimmed);
}

bool is_adobe_placeholder_text(std::string_view text) {
    // The marks below are written in lower case, so the text has to be lowered before the search.
    const std::string lower = util::to_lower_full(text);
    if (lower.find("please wait") == std::string::npos) {
        return false;
    }
    // "Please wait" alone can occur in ordinary documents, so one of these marks must appear as
    // well.
    for (const std::string_view mark : {"adobe reader", "adobe.com/go/reader", "acrreader",
                                        "upgrade to the latest version of adobe"}) {
        if (lower.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool is_text_sufficient(std::string_view text, std::optional<std::uint32_t> pages) {
    if (is_adobe_placeholder_text(text)) {
        return false;
    }
    // An unknown or zero page count is taken as one page, so the threshold never falls to zero.
    // The text must exceed 200 characters per page: three pages need at least 601. The 64-bit type
    // keeps the product from overflowing for any 32-bit count.
    const std::uint64_t page_count = pages && *pages > 0 ? *pages : 1;
    return util::count_chars(text) > 200 * page_count;
}

std::string xfa_placeholder_notice() {
    return "This PDF only displays in Adobe Acrobat (dynamic / XFA form). Preview and this app "
           "see a placeholder page. In Acrobat use File \u2192 Print \u2192 Save as PDF to "
           "flatten it, then upload that file.";
}

}  // namespace zorvane::processing
