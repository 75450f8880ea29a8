/*
 * Answers with the page details of one stored PDF. The call passes a chain of checks, each with
 * its own message, and then hands `pdf_pages_of` the document's hash and a callback that opens the
 * blob.
 */
#include "src/processing/document_page_commands.h"

#include <string>

#include "records/reply_encoders.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/processing/pdf_pages.h"

namespace zorvane::processing {

command_kit::CommandReply document_pages_command(ProcessingParts parts,
                                                 const command_kit::CommandCall& call) {
    if (!parts.documents || !parts.folders) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    auto arguments = command_kit::read_arguments<std::string>(call, "id");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [id] = *arguments;
    auto document = documents::get_document(*parts.documents->pool, id);
    if (!document) {
        return std::unexpected(std::move(document.error().message));
    }
    if (!*document) {
        return std::unexpected("Document not found: " + id);
    }
    if ((*document)->media_type != "application/pdf") {
        return std::unexpected("Document " + id + " is not a PDF");
    }
    const auto& data_folder = parts.folders->data;
    // Both names are references, and the callback below captures them by reference, so it is valid
    // only while this function runs.
    const auto& key = (*document)->sha256;
    // The blob is not opened here: `pdf_pages_of` gets the hash as key and calls back if it wants
    // the bytes.
    auto pages =
        pdf_pages_of(parts.pdf_helper, key, [&] { return documents::open_blob(data_folder, key); });
    if (!pages) {
        return std::unexpected(std::move(pages.error()));
    }
    return records::encode_reply(*pages);
}

}  // namespace zorvane::processing
