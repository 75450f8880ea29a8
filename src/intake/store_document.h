// Storing a document: the one way a document's bytes enter the store. The bytes are kept
// once per content as a blob file named by their SHA-256; each company gets one row per
// content, so storing the same bytes again for the same company answers the document
// already there and changes nothing.
//
// Any thread may store at any time. Stores and removals of the same content take
// lock_blob_key of its digest from the lookup to the insert, so a removal never leaves a
// row without its blob; stores of one content from two processes are settled by the
// database's unique index on company and content.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/applog/app_log.h"
#include "src/documents/document_records.h"
#include "src/documents/documents_state.h"

namespace zorvane::intake {

// What storing needs of the program: the documents database and the worker's wake-up
// signal, the data folder the blobs live under, and the log that records each store.
struct DocumentStore {
    documents::DocumentsState& documents;
    std::filesystem::path data_folder;
    applog::AppLog& log;
};

// A document as its caller hands it over. Every text is used exactly as given.
struct IncomingDocument {
    std::string_view bytes;
    std::string_view company;  // empty for no company
    std::string_view filename;
    std::string_view source;  // "upload", "chat_attachment", "email", "generated", ...
    // The caller's claim; absent or blank means the type is worked out from the file
    // name and the content.
    std::optional<std::string_view> media_type;
};

// Stores the document and answers its record: a new "pending" document (the worker is
// woken) when processing can read its media type, a new "unsupported" one otherwise, or
// the company's existing document with the same content, unchanged. Fails with "File
// exceeds 25 MB limit ({count} bytes)" (more than documents::import_size_limit) before anything is
// written, or with the file system's or database's message; a failure stores no row and wakes
// nobody.
[[nodiscard]] std::expected<documents::DocumentRecord, std::string> store_document(
    const DocumentStore& store, const IncomingDocument& document);

}  // namespace zorvane::intake
