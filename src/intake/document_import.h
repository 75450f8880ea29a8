// Taking in the user's documents: files named by their paths on this machine, and one
// document sent by the page as Base64 text. Both hand the bytes to store_document and
// answer the stored documents' records, also for content that was stored before.
//
// These calls block (file reads, decoding, the database): run them on a command-pool
// thread, never on the thread that dispatches commands. Any thread may run any of them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/document_records.h"
#include "src/intake/store_document.h"
#include "src/platform/path_grants.h"

namespace zorvane::intake {

// The longest Base64 text of one document, in bytes.
inline constexpr std::size_t base64_text_limit = 52'428'800;

// The file name a document read from `path` is stored under: the path's last component,
// or "document" when there is none (an empty path, a root alone, a path ending in "..")
// or it is not valid UTF-8.
[[nodiscard]] std::string import_file_name(std::string_view path);

// Trims the text and decodes it as strict padded Base64 (util::decode_base64). Fails
// with "Invalid base64: " and the decoder's description of the fault, whose offsets count
// in the trimmed text.
[[nodiscard]] std::expected<std::string, std::string> decode_base64_task(std::string_view text);

// Reads and stores the files one after the other, in order, under the trimmed company;
// a blank source becomes "upload". The first failure ends the import with its message;
// the documents stored before it stay stored. With `grants` (a page's call), a path the
// user did not choose in this run fails with "Cannot read {path}: " and
// platform::path_not_granted_message, without being looked at.
[[nodiscard]] std::expected<std::vector<documents::DocumentRecord>, std::string>
import_document_paths(const DocumentStore& store, std::string_view company,
                      const std::vector<std::string>& paths, std::string_view source,
                      const platform::PathGrants* grants);

// Decodes and stores one document under the trimmed company, the file name as given
// and the given media type (blank: worked out by the store); a blank source becomes
// "chat_attachment". A text longer than base64_text_limit fails with "File exceeds 25
// MB limit" before anything is decoded.
[[nodiscard]] std::expected<documents::DocumentRecord, std::string> import_document_bytes(
    const DocumentStore& store, std::string_view company, std::string_view filename,
    std::string_view media_type, std::string_view data_base64, std::string_view source);

}  // namespace zorvane::intake
