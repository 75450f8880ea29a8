// The preview of a CSV file before an import: its headers, its first rows and how many
// rows it holds.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "src/import_export/import_records.h"

namespace zorvane::import_export {

inline constexpr std::size_t preview_sample_rows = 5;

// Reads the file at `path` (already trimmed); the failure is the reader's message.
[[nodiscard]] std::expected<CsvPreview, std::string> preview_csv_blocking(std::string_view path);

}  // namespace zorvane::import_export
