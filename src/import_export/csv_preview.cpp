/*
 * Builds an import preview from the parsed table, copying its first rows and counting all of them.
 */
#include "src/import_export/csv_preview.h"

#include <algorithm>

#include "src/import_export/import_csv.h"

namespace zorvane::import_export {

std::expected<CsvPreview, std::string> preview_csv_blocking(std::string_view path) {
    auto table = read_import_csv(std::filesystem::path(std::string(path)));
    if (!table) {
        return std::unexpected(std::move(table.error()));
    }
    CsvPreview preview;
    preview.path = path;
    preview.headers = table->headers();
    // Caps the sample at the rows present: 3 rows show 3, 1000 rows show 5, while total_rows still
    // reports 1000.
    const auto shown = std::min(preview_sample_rows, table->row_count());
    for (std::size_t index = 0; index < shown; ++index) {
        preview.sample_rows.push_back(table->row(index).copy());
    }
    preview.total_rows = static_cast<std::uint32_t>(table->row_count());
    return preview;
}

}  // namespace zorvane::import_export
