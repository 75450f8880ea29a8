// A PDF's pages for showing: their count and sizes, so a viewer can lay the pages out before
// any is drawn, and one page drawn as a PNG image. Both are helper jobs
// (pdf_helper_process.h), so a hostile file costs its own job only; one page is drawn per
// job, so the program's memory holds one page's image at a time. A file declares its own
// page count: the sizes of at most 10,000 pages are read. The sizes are kept per content
// (its blob key), for the most recent documents, up to a few MiB in all. Blocking; call from
// the command pool. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/processing/pdf_helper_process.h"
#include "src/util/file_descriptor.h"

namespace zorvane::processing {

struct PdfPageSize {
    double width_pt = 0;
    double height_pt = 0;

    static const auto& record_table() {
        static const auto table =
            records::table("PdfPageSize", records::key("widthPt", &PdfPageSize::width_pt),
                           records::key("heightPt", &PdfPageSize::height_pt));
        return table;
    }
};

struct PdfPages {
    // The pages the file declares.
    std::uint32_t page_count = 0;
    // The sizes of the first pages, at most pdf_helper_protocol::most_page_sizes of them.
    std::vector<PdfPageSize> pages;

    static const auto& record_table() {
        static const auto table =
            records::table("PdfPages", records::key("pageCount", &PdfPages::page_count),
                           records::key("pages", &PdfPages::pages));
        return table;
    }
};

// The widths a page is drawn at; other widths are clamped to these.
inline constexpr std::uint32_t min_page_image_width = 64;
inline constexpr std::uint32_t max_page_image_width = 4096;
inline constexpr std::uint32_t default_page_image_width = 1024;

// The pages of the PDF whose blob key is `content_key`. `open_pdf` opens its file for
// reading (the helper maps it; the program reads none of it) and is called only when the
// sizes are not kept already. Fails with the opener's text, or a reason from the helper
// (time, memory, crash).
[[nodiscard]] std::expected<PdfPages, std::string> pdf_pages_of(
    const PdfHelperSettings& helper, std::string_view content_key,
    const std::function<std::expected<util::FileDescriptor, std::string>()>& open_pdf);

// The bytes the kept sizes take.
[[nodiscard]] std::size_t kept_page_size_bytes();

struct PageImageFailure {
    // The page is not in the document (or the document has no pages).
    bool no_such_page = false;
    std::string reason;
};

// Page `page` (1-based) of the PDF in `pdf_file` (open for reading; the helper maps it and
// reads what the page needs) drawn `width` pixels wide (clamped to 64..4096), as a PNG
// file. One helper job, which also finds out whether the page is there: a viewer asks for
// the sizes and the first page at once.
[[nodiscard]] std::expected<std::string, PageImageFailure> pdf_page_png(
    const PdfHelperSettings& helper, int pdf_file, std::uint32_t page, std::uint32_t width);

}  // namespace zorvane::processing
