// What the page's binary reads of a stored document say besides its bytes (file_route.h):
// which request a path is, and the headers of the answer. A document comes from e-mail and
// strangers, so its bytes are never served as something the page's origin would run: only
// PDFs and raster images keep their own type, everything else is
// application/octet-stream, and every answer forbids sniffing and runs sandboxed with no
// sources at all. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/platform/file_route.h"

namespace zorvane::intake {

struct DocumentFileRequest {
    std::string document_id;
    // 0: the stored bytes; else the page to draw (1-based).
    std::uint32_t page = 0;
    // The bytes as an attachment (query "download=1").
    bool download = false;
    // The page's width in pixels as asked ("width=N"); none when not given or not a number.
    std::optional<std::uint32_t> width;
};

// "/files/documents/{id}" or "/files/documents/{id}/pages/{n}" with its query; none for any
// other path. An id is letters, digits, "-" and "_" only (at most 64), so nothing of the
// path ever names a file.
[[nodiscard]] std::optional<DocumentFileRequest> read_document_file_request(
    std::string_view path, std::string_view query);

// The type the bytes of a document stored as `media_type` are served with.
[[nodiscard]] std::string served_media_type(std::string_view media_type);

// "inline" or "attachment" with the stored name made safe: filename= an ASCII form (other
// characters and quotes as "_"), filename*= the whole name in UTF-8, percent-encoded; the
// marks that reverse text and zero-width characters are left out.
[[nodiscard]] std::string content_disposition(bool attachment, std::string_view stored_name);

// The answer with the document's bytes: its stored file (open for reading at its start,
// `size` bytes), which the transport reads as it sends.
[[nodiscard]] platform::FileAnswer document_bytes_answer(util::FileDescriptor file,
                                                         std::uint64_t size,
                                                         std::string_view media_type,
                                                         std::string_view stored_name,
                                                         bool download);

// The answer with a drawn page (a PNG file). An id's content never changes, so the image
// may be kept by the browser for its id, page and width.
[[nodiscard]] platform::FileAnswer document_page_answer(std::string png);

// A failure as plain text with `status`.
[[nodiscard]] platform::FileAnswer document_file_failure(int status, std::string_view reason);

// 503: every page drawing under way and waiting already; the page asks again after the
// second named in Retry-After.
[[nodiscard]] platform::FileAnswer document_pages_busy();

}  // namespace zorvane::intake
