// What the CSV import, export and company-folder commands work on: the gateway state, the
// documents store whose day book an import empties, the paths the user chose (from the
// page), the Data folders found in this run and the page's saved settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/documents/documents_state.h"
#include "src/import_export/known_data_folders.h"
#include "src/platform/path_grants.h"
#include "src/tally/tally_state.h"

namespace zorvane::import_export {

// Reads one key of the page's settings store; empty for `zorvane call`, which has no page.
using PageSettingReader = std::function<std::optional<nlohmann::json>(const std::string& key)>;

struct ImportExportParts {
    tally::TallyState& tally;
    documents::DocumentsState* documents;  // null before set-up opened the database
    // The paths the user chose in this run; null for `zorvane call`, the user's own hand.
    const platform::PathGrants* grants;
    KnownDataFolders& known_data_folders;
    const PageSettingReader& read_page_setting;
};

}  // namespace zorvane::import_export
