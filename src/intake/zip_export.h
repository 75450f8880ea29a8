// Exporting stored documents into one ZIP archive chosen by the user: one entry per
// document, at the archive's top level, under its cleaned file name (numbered when the
// name is taken), Deflate at level 6, every entry with the same modification time (UTC)
// and the mode of a plain file (0644).
//
// The archive is written under a temporary name beside the destination and renamed into
// place when finished, so a failure leaves no partial archive and an existing file as it
// was. Blobs are streamed one at a time; memory does not grow with the archive. Archives
// past 65,535 entries or 4 GiB carry the ZIP64 records they need. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_table.h"
#include "src/documents/connection_pool.h"
#include "src/platform/path_grants.h"

namespace zorvane::intake {

// One document to export: its file name and the key of its blob.
struct ExportEntry {
    std::string filename;
    std::string sha256;
};

struct ZipExportResult {
    std::string path;  // the destination as used (trimmed)
    std::uint32_t file_count = 0;
    std::uint64_t byte_size = 0;  // the finished file's size on disk

    friend bool operator==(const ZipExportResult&, const ZipExportResult&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("ZipExportResult", records::key("path", &ZipExportResult::path),
                           records::key("fileCount", &ZipExportResult::file_count),
                           records::key("byteSize", &ZipExportResult::byte_size));
        return table;
    }
};

// The entry names of the export, in order: each file name cleaned by sanitize_file_name;
// a name already used by an earlier entry (numbered or not) takes the next free " (n)",
// counting on from the last number its cleaned name took ("scan (2).pdf", "README (2)";
// before the last dot unless that dot is first or last or a space follows it).
[[nodiscard]] std::vector<std::string> zip_entry_names(const std::vector<ExportEntry>& entries);

// Writes the archive at `dest_path` (its missing parent folders created), answering
// `shown_path` as its path; a destination that exists and is not a regular file is refused
// and left as it is (util::not_regular_target_message). Failures: the
// file system's text for a parent folder or a blob that cannot be read; "create zip: ",
// "zip start_file: ", "zip write: " or "zip finish: " followed by the cause.
[[nodiscard]] std::expected<ZipExportResult, std::string> write_documents_zip(
    const std::filesystem::path& data_folder, const std::vector<ExportEntry>& entries,
    std::string_view dest_path, std::string_view shown_path);

// What one export may hold: distinct documents, and their stored bytes together.
inline constexpr std::size_t max_exported_documents = 10'000;
inline constexpr std::uint64_t max_exported_bytes = std::uint64_t{4} << 30;
inline constexpr std::string_view too_many_documents_message =
    "Too many documents to export: at most 10,000 at once";
inline constexpr std::string_view export_too_large_message =
    "The documents to export are larger than 4 GiB together";

// The export command's work: checks ("dest_path is required", "ids is required", a NUL in
// the path), the grant of the destination when the page asks (`grants` set), every
// document looked up by its trimmed id before any file is touched ("Document not found:
// {id}"; blank ids are skipped, an id named again is exported once, "No documents to
// export" when nothing is left; more than 10,000 documents or 4 GiB refused), then
// write_documents_zip.
[[nodiscard]] std::expected<ZipExportResult, std::string> export_documents_zip(
    documents::ConnectionPool& pool, const std::filesystem::path& data_folder,
    const std::vector<std::string>& ids, std::string_view dest_path,
    const platform::PathGrants* grants);

}  // namespace zorvane::intake
