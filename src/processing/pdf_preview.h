// The PDF preview: the system's three PDF readers run one after the other on the same
// bytes (the analyser's full conversion, the analyser's positioned text rendered as layout
// Markdown, the plain-text extractor), each timed and each reporting its own failure, so
// the user can compare what they make of a file.
//
// Each step is its own helper job: a crash or limit in one step costs that step only.
// Blocking (three helper jobs); call it from the blocking pool. Nothing is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/processing/pdf_helper_process.h"

namespace zorvane::processing {

// The labels that lead each step's entry in `errors`.
inline constexpr std::string_view analyser_step_label = "PDF analyser";
inline constexpr std::string_view layout_step_label = "PDF analyser positions";
inline constexpr std::string_view plain_text_step_label = "Plain-text extractor";

struct PdfPreview {
    std::string filename;
    std::uint64_t byte_size = 0;  // as read, before the tail is normalised
    std::string pdf_type = "unknown";
    std::uint32_t page_count = 0;
    std::vector<std::uint32_t> pages_needing_ocr;
    bool is_complex = false;
    std::vector<std::uint32_t> pages_with_tables;
    std::vector<std::uint32_t> pages_with_columns;
    bool has_encoding_issues = false;
    std::optional<std::string> markdown;
    std::uint64_t markdown_ms = 0;
    std::optional<std::string> layout_markdown;
    std::uint64_t layout_ms = 0;
    std::optional<std::string> current_text;
    std::uint64_t current_ms = 0;
    std::vector<std::string> errors;

    static const auto& record_table() {
        static const auto table = records::table(
            "PdfPreview", records::key("filename", &PdfPreview::filename),
            records::key("byteSize", &PdfPreview::byte_size),
            records::key("pdfType", &PdfPreview::pdf_type),
            records::key("pageCount", &PdfPreview::page_count),
            records::key("pagesNeedingOcr", &PdfPreview::pages_needing_ocr),
            records::key("isComplex", &PdfPreview::is_complex),
            records::key("pagesWithTables", &PdfPreview::pages_with_tables),
            records::key("pagesWithColumns", &PdfPreview::pages_with_columns),
            records::key("hasEncodingIssues", &PdfPreview::has_encoding_issues),
            records::key("markdown", &PdfPreview::markdown),
            records::key("markdownMs", &PdfPreview::markdown_ms),
            records::key("layoutMarkdown", &PdfPreview::layout_markdown),
            records::key("layoutMs", &PdfPreview::layout_ms),
            records::key("currentText", &PdfPreview::current_text),
            records::key("currentMs", &PdfPreview::current_ms),
            records::key("errors", &PdfPreview::errors));
        return table;
    }
};

// The preview of a file's bytes; `filename` is carried into the record as given. Never
// fails: a step that fails leaves its outputs at their defaults and adds one entry to
// `errors` (its label, ": " and its error; a crash of the analyser or its positions gives
// the label and " panicked").
[[nodiscard]] PdfPreview run_pdf_preview_parsers(const PdfHelperSettings& helper,
                                                 std::string filename, std::string_view bytes);

}  // namespace zorvane::processing
