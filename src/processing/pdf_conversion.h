// The PDF analyser's verdicts on what the reader found on each page: the classification
// (detection mode), and in the full conversion also the pages with tables and with text in
// columns, the complex-layout and encoding-problem flags and the analyser's own Markdown.
//
// The PDF helper (src/pdf_worker) reads the pages with MuPDF and hands them here; what is
// decided about them is decided in this file, by the simple rules written at each function
// in pdf_conversion.cpp. Pure: no state, any thread. Page texts are untrusted data and are
// copied verbatim into the Markdown (whoever shows it renders Markdown without raw HTML).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/processing/layout_markdown_parts.h"
#include "src/processing/pdf_detection.h"
#include "src/processing/positioned_text_item.h"

namespace zorvane::processing {

// How much of a page is text and how much is picture.
struct PageCoverage {
    std::size_t text_characters = 0;  // characters that are not white space
    float image_share = 0;            // share of the page covered by image boxes, 0 to 1
};

// Classification, pages needing OCR and page count from the pages' coverage.
[[nodiscard]] PdfDetection classify_pdf_pages(std::span<const PageCoverage> pages);

// One line as the reader groups a page's characters: its text with a space wherever the
// characters stand apart, its baseline (from the bottom of the page, as the positioned text
// gives y), its horizontal extent and its largest font size.
struct ConversionLine {
    std::string text;
    float y = 0;
    float left = 0;
    float right = 0;
    float font_size = 0;
    bool horizontal = true;
};

struct ConversionPage {
    PageCoverage coverage;
    // Characters among coverage.text_characters that the reader could not decode: U+FFFD,
    // private-use code points, control characters.
    std::size_t undecodable_characters = 0;
    // The reader's text blocks in its reading order, each a list of lines.
    std::vector<std::vector<ConversionLine>> blocks;
    // The page's positioned text runs (as the layout Markdown reads them).
    std::vector<PositionedTextItem> items;
};

struct PdfConversion {
    PdfDetection detection;
    std::vector<std::uint32_t> pages_with_tables;   // 1-based, ascending
    std::vector<std::uint32_t> pages_with_columns;  // 1-based, ascending
    bool is_complex = false;
    bool has_encoding_issues = false;
    // None when the document holds no text at all.
    std::optional<std::string> markdown;

    friend bool operator==(const PdfConversion&, const PdfConversion&) = default;
};

// The full conversion of a document's pages, page 1 first.
[[nodiscard]] PdfConversion convert_pdf_pages(std::span<const ConversionPage> pages);

// The parts of the full conversion, for their tests.
namespace conversion_rules {

// Whether a page holds text in columns (see pdf_conversion.cpp).
[[nodiscard]] bool has_text_columns(std::span<const PositionedTextItem> page_items);
[[nodiscard]] bool text_columns_in(std::span<const LayoutLine> lines);
// The body font size of a document: the size that carries the most characters.
[[nodiscard]] float body_font_size(std::span<const ConversionPage> pages);
// Whether the undecodable characters are enough to call the text's encoding broken.
[[nodiscard]] bool encoding_is_broken(std::size_t undecodable, std::size_t characters);
// "# ", "## ", "### " or nothing, for a block of lines of this size against the body size.
[[nodiscard]] std::string heading_prefix(float size, float body_size, std::size_t line_count);

}  // namespace conversion_rules

}  // namespace zorvane::processing
