// PDFs the processing tests build with the test writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// The page Adobe's dynamic forms show every other reader, on lines of its own.
inline PdfPageSpec acrobat_placeholder_page() {
    PdfPageSpec page;
    const char* lines[] = {"Please wait...",
                           "If this message is not eventually replaced by the proper contents",
                           "of the document, your PDF viewer may not be able to display this",
                           "type of document. You can upgrade to the latest version of Adobe",
                           "Reader for Windows, Mac, or Linux by visiting",
                           "http://www.adobe.com/go/reader_download."};
    float y = 800;
    for (const char* line : lines) {
        page.runs.push_back({line, 50, y, 10});
        y -= 14;
    }
    return page;
}

// A dynamic XFA form whose only page is the placeholder and whose data holds the fields
// (uncompressed datasets packet).
inline std::string xfa_placeholder_form_pdf() {
    const std::string datasets =
        "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
        "<CompanyName>ACME Private Limited</CompanyName><InvoiceNo>INV-0042</InvoiceNo>"
        "<Total>1180.00</Total></form1></xfa:data></xfa:datasets>";
    PdfDocumentSpec spec;
    spec.pages = {acrobat_placeholder_page()};
    const std::size_t form = first_extra_object(1);
    spec.catalog_entries = "/AcroForm " + std::to_string(form) + " 0 R";
    spec.extra_objects = {"<< /Fields [] /XFA [(datasets) " + std::to_string(form + 1) + " 0 R] >>",
                          "<< /Length " + std::to_string(datasets.size()) + " >>\nstream\n" +
                              datasets + "\nendstream"};
    return write_test_pdf(spec);
}

// Pages of readable text: `lines` lines of words each, well over 200 characters a page.
inline std::string readable_text_pdf(std::size_t pages, std::size_t lines = 12) {
    std::vector<PdfPageSpec> specs;
    for (std::size_t page = 0; page < pages; ++page) {
        PdfPageSpec spec;
        for (std::size_t line = 0; line < lines; ++line) {
            spec.runs.push_back({"Page " + std::to_string(page + 1) + " line " +
                                     std::to_string(line + 1) + " goods delivered as ordered",
                                 50, 800.0f - 14.0f * static_cast<float>(line), 10});
        }
        specs.push_back(std::move(spec));
    }
    return pdf_of_pages(std::move(specs));
}

// A one-page PDF whose layout Markdown ("<!-- Page 1 -->", a blank line, one word) has
// exactly `characters` characters (at least 18).
inline std::string pdf_with_layout_length(std::size_t characters) {
    PdfPageSpec page;
    page.runs = {{std::string(characters - 17, 'x'), 20, 800, 3}};
    return pdf_of_pages({page});
}

// A scanned one-page PDF of exactly `size` bytes (a comment in the content fills it up).
inline std::string scanned_pdf_of_size(std::size_t size) {
    PdfPageSpec page = scanned_page();
    std::string pdf = pdf_of_pages({page});
    std::size_t filler = 0;
    while (pdf.size() != size) {
        const std::size_t short_by = size > pdf.size() ? size - pdf.size() : 0;
        filler = short_by > 0 ? filler + short_by : filler - (pdf.size() - size);
        page.raw_content = "%" + std::string(filler, 'f') + "\n";
        pdf = pdf_of_pages({page});
    }
    return pdf;
}

}  // namespace zorvane::testing
