// A PDF opened with MuPDF, inside the helper process only. Every MuPDF call is guarded: an
// error MuPDF raises comes back as its message and never leaves these functions. What MuPDF
// cannot survive (a crash, the memory limit) ends the helper, which the program reports.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/processing/pdf_conversion.h"
#include "src/processing/pdf_detection.h"
#include "src/processing/positioned_text_item.h"

namespace zorvane::pdf_worker {

using processing::PdfDetection;

class MupdfDocument {
public:
    // Opens the bytes, which must outlive the document.
    [[nodiscard]] static std::expected<MupdfDocument, std::string> open(
        std::span<const std::uint8_t> bytes);

    MupdfDocument(MupdfDocument&&) noexcept;
    MupdfDocument& operator=(MupdfDocument&&) = delete;
    ~MupdfDocument();

    // Classification, pages needing OCR and page count (the rules are written at
    // classify_pdf_pages in src/processing/pdf_conversion.cpp).
    [[nodiscard]] std::expected<PdfDetection, std::string> detect();
    // The text runs of every page, each with its 1-based page number (see the rules at
    // positioned_text() in mupdf_document.cpp).
    [[nodiscard]] std::expected<std::vector<processing::PositionedTextItem>, std::string>
    positioned_text();
    // What the full conversion (src/processing/pdf_conversion.h) reads of every page: the
    // coverage, the text blocks with their lines, and the positioned text runs.
    [[nodiscard]] std::expected<std::vector<processing::ConversionPage>, std::string>
    conversion_pages();
    // The plain text of every page, MuPDF's reading order, pages one after the other.
    [[nodiscard]] std::expected<std::string, std::string> plain_text();
    // The sizes in points of the first `most` pages as they are shown (rotation applied),
    // in page order.
    [[nodiscard]] std::expected<std::vector<std::pair<float, float>>, std::string> page_sizes(
        std::uint32_t most);
    // Page `number` (1-based) drawn on white, `width` pixels wide (its height in proportion,
    // at most max_rendered_height: a taller page is drawn narrower), encoded as PNG.
    [[nodiscard]] std::expected<std::string, std::string> render_png(std::uint32_t number,
                                                                     std::uint32_t width);

    static constexpr std::uint32_t max_rendered_height = 16384;

    [[nodiscard]] std::uint32_t page_count() const;

private:
    struct State;
    explicit MupdfDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Makes every failed allocation, MuPDF's and the C++ runtime's, end the helper with
// pdf_helper_protocol::exit_out_of_memory, so the memory limit is told apart from a crash.
void install_out_of_memory_exit();

}  // namespace zorvane::pdf_worker
