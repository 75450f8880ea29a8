// PDFs the processing tests build with the test writer.
#pragma once

#include <string>

#include "tests/support/test_pdf_writer.h"

namespace zorvane::testing {

// Two text pages: a heading and a three-column table on page 1, words on page 2.
inline std::string two_page_text_pdf() {
    PdfPageSpec first;
    first.runs = {{"Invoice 42", 50, 800, 14},   {"Date", 50, 700, 10},     {"Item", 200, 700, 10},
                  {"Amount", 350, 700, 10},      {"01-04-2024", 50, 686, 10}, {"Pens", 200, 686, 10},
                  {"1,234.50", 350, 686, 10},    {"02-04-2024", 50, 672, 10}, {"Paper", 200, 672, 10},
                  {"99.00", 350, 672, 10},       {"Sideways note", 300, 300, 10, 90}};
    PdfPageSpec second;
    second.runs = {{"Second page words", 50, 800, 10}};
    return pdf_of_pages({first, second});
}

inline PdfPageSpec scanned_page() {
    PdfPageSpec page;
    page.images = {{0, 0, 595, 842}};
    return page;
}

inline PdfPageSpec text_page(const std::string& words) {
    PdfPageSpec page;
    page.runs = {{words, 50, 800, 10}};
    return page;
}

}  // namespace zorvane::testing
