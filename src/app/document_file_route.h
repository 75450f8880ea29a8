// The page's binary reads of stored documents (src/intake/document_files.h), answered on the
// command pool: a document's bytes from the blob store, and a PDF's page drawn by the PDF
// helper. A document is found by its id in the run's documents database only; nothing of
// the request names a file. A document's bytes are streamed from its stored file. Pages are
// drawn about one per processor at once; up to most_waiting_page_drawings more wait their
// turn holding no thread, and a request beyond those is answered 503 with Retry-After.
#pragma once

#include <cstddef>
#include <string_view>

#include "src/app/app_context.h"
#include "src/platform/file_route.h"

namespace zorvane::app {

inline constexpr std::size_t most_waiting_page_drawings = 16;

// The route for ShellBridge::set_file_route; `context` must outlive it.
[[nodiscard]] platform::FileRoute document_file_route(AppContext& context);

// One request, blocking: what the route answers on the pool.
[[nodiscard]] platform::FileAnswer answer_document_file(AppContext& context, std::string_view path,
                                                        std::string_view query);

}  // namespace zorvane::app
