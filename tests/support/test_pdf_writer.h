// A small writer of PDF files for tests: pages of text runs (Helvetica, any size, position
// and rotation), pages or boxes covered by an image, extra raw objects and catalog entries,
// and any bytes after "%%EOF". Every test PDF is made here or by hand in a test; no sample
// file comes from elsewhere. Texts are written as Latin-1 strings: keep them ASCII.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace zorvane::testing {

struct PdfTextRun {
    std::string text;
    float x = 0;
    float y = 0;  // baseline, from the bottom of the page
    float size = 10;
    float rotation_degrees = 0;
};

// An image drawn over a box of the page (a 1x1 grey pixel scaled up).
struct PdfImageBox {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct PdfPageSpec {
    float width = 595;
    float height = 842;
    std::vector<PdfTextRun> runs;
    std::vector<PdfImageBox> images;
    // Drawn after everything else, unchanged (operators of the page's content stream).
    std::string raw_content;
};

struct PdfDocumentSpec {
    std::vector<PdfPageSpec> pages;
    // Bodies of further objects ("<< ... >>" or "<< ... >>\nstream\n...\nendstream"),
    // numbered from first_extra_object() on, in order.
    std::vector<std::string> extra_objects;
    // Written inside the catalog dictionary, e.g. "/AcroForm 7 0 R".
    std::string catalog_entries;
    // Written inside every page's font resources after /F1, e.g. "/F2 7 0 R" for a font
    // among the extra objects that the pages' raw content uses.
    std::string extra_fonts;
    // What follows "%%EOF".
    std::string tail = "\n";
};

// The number the first extra object gets in a document with `pages` pages.
inline std::size_t first_extra_object(std::size_t pages) { return 5 + 2 * pages; }

inline std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

inline std::string number_text(float value) {
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

inline std::string page_content(const PdfPageSpec& page) {
    std::string content;
    for (const PdfImageBox& image : page.images) {
        content += "q " + number_text(image.width) + " 0 0 " + number_text(image.height) + " " +
                   number_text(image.x) + " " + number_text(image.y) + " cm /Im1 Do Q\n";
    }
    for (const PdfTextRun& run : page.runs) {
        const double radians = run.rotation_degrees * 3.14159265358979323846 / 180.0;
        const auto cosine = static_cast<float>(std::cos(radians));
        const auto sine = static_cast<float>(std::sin(radians));
        content += "BT /F1 " + number_text(run.size) + " Tf " + number_text(cosine) + " " +
                   number_text(sine) + " " + number_text(-sine) + " " + number_text(cosine) + " " +
                   number_text(run.x) + " " + number_text(run.y) + " Tm " + pdf_string(run.text) +
                   " Tj ET\n";
    }
    return content + page.raw_content;
}

// A PDF of the given object bodies, numbered from 1 (object 1 is the catalog), with a
// correct cross-reference table and `tail` after "%%EOF".
inline std::string write_pdf_objects(const std::vector<std::string>& objects,
                                     const std::string& tail = "\n") {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF" + tail;
    return pdf;
}

// Objects: 1 catalog, 2 page tree, 3 font, 4 image, then a page and its content per page,
// then the extra objects.
inline std::string write_test_pdf(const PdfDocumentSpec& spec) {
    std::vector<std::string> objects;
    std::string kids;
    for (std::size_t index = 0; index < spec.pages.size(); ++index) {
        kids += (index > 0 ? " " : "") + std::to_string(5 + 2 * index) + " 0 R";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R " + spec.catalog_entries + " >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(spec.pages.size()) + " >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream");
    for (std::size_t index = 0; index < spec.pages.size(); ++index) {
        const PdfPageSpec& page = spec.pages[index];
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number_text(page.width) +
                          " " + number_text(page.height) + "] /Resources << /Font << /F1 3 0 R " +
                          (spec.extra_fonts.empty() ? "" : spec.extra_fonts + " ") + ">> "
                          "/XObject << /Im1 4 0 R >> >> /Contents " +
                          std::to_string(6 + 2 * index) + " 0 R >>");
        const std::string content = page_content(page);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects.insert(objects.end(), spec.extra_objects.begin(), spec.extra_objects.end());
    return write_pdf_objects(objects, spec.tail);
}

inline std::string pdf_of_pages(std::vector<PdfPageSpec> pages) {
    PdfDocumentSpec spec;
    spec.pages = std::move(pages);
    return write_test_pdf(spec);
}

}  // namespace zorvane::testing
