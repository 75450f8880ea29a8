// Working out a document's media type from its file name and first bytes, and deciding
// whether document processing can read it. The table of extensions is built in: the
// answer never depends on the machine's own configuration. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvane::documents {

// The media type listed for a file-name extension (without the dot, any letter case), or
// none when the table does not know it.
[[nodiscard]] std::optional<std::string_view> media_type_for_extension(std::string_view extension);

// The name's extension decides when the table knows it; otherwise the content's
// signature; otherwise "application/octet-stream".
[[nodiscard]] std::string sniff_media_type(std::string_view file_name, std::string_view content);

// True exactly for the types document processing reads, compared byte for byte:
// "application/pdf", "image/png", "image/jpeg", "image/webp", "image/heic", "image/heif".
[[nodiscard]] bool is_supported_media_type(std::string_view media_type);

}  // namespace zorvane::documents
