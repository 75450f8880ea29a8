// What the PDF reader's detection mode tells about a PDF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvane::processing {

struct PdfDetection {
    std::string classification;                    // "text_based", "scanned", "image_based", "mixed"
    std::vector<std::uint32_t> pages_needing_ocr;  // 1-based page numbers
    std::uint32_t page_count = 0;

    friend bool operator==(const PdfDetection&, const PdfDetection&) = default;
};

}  // namespace zorvane::processing
