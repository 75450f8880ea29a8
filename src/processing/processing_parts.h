// What the document-processing commands work on: the documents store and the data folder,
// the paths the user chose (from the page), the sign-in state for the language model, and
// the PDF helper's and the model requests' settings.
#pragma once

#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/platform/app_folders.h"
#include "src/platform/path_grants.h"
#include "src/processing/extraction_client.h"
#include "src/processing/pdf_helper_process.h"

namespace zorvane::processing {

struct ProcessingParts {
    documents::DocumentsState* documents;  // null before set-up opened the database
    const platform::AppFolders* folders;   // null before set-up resolved them
    // The paths the user chose in this run; null for `zorvane call`, the user's own hand.
    const platform::PathGrants* grants;
    auth::AuthState& auth;
    const PdfHelperSettings& pdf_helper;
    const ExtractionClientSettings& extraction_client;
};

}  // namespace zorvane::processing
