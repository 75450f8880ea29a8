// Showing a stored document on the desktop. Both ways only ever show a file selected in
// the file manager (Opener::reveal_file); nothing is opened with a program, since a
// document from a stranger ("invoice.pdf.desktop", a script) could run.
//
// `reveal_document` first makes a copy of the blob under the document's cleaned file
// name, in a private preview folder of its own:
// <cache folder>/zorvane-doc-preview/<document id>/ (folders 0700, the copy 0600). The
// folder is emptied first; no symbolic link is followed while it is emptied, created or
// written. Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/documents/connection_pool.h"
#include "src/platform/opener.h"

namespace zorvane::intake {

inline constexpr std::string_view blob_missing_message = "Blob missing on disk";

// Copies the document's blob into its preview folder below `cache_folder` and shows the
// copy. Failures: the database's text; "Document not found: {id}" (id as given);
// "Blob missing on disk" (nothing made); the file system's text; the opener's text (the
// copy stays).
[[nodiscard]] std::expected<void, std::string> reveal_document(
    documents::ConnectionPool& pool, const std::filesystem::path& data_folder,
    const std::filesystem::path& cache_folder, platform::Opener& opener, std::string_view id);

// Shows the document's blob itself in the blob store. Failures as reveal_document's.
[[nodiscard]] std::expected<void, std::string> reveal_document_in_dir(
    documents::ConnectionPool& pool, const std::filesystem::path& data_folder,
    platform::Opener& opener, std::string_view id);

}  // namespace zorvane::intake
