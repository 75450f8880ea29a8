/*
 * Answers a request for one document's Markdown from two sources tried in order. For a PDF the
 * blob is read from the data folder and its layout text worked out on the spot; for another type,
 * or when the blob or its layout text cannot be had, the text saved in the database is used.
 * Lookup failures come back as message strings.
 */
#include "src/processing/document_layout_commands.h"

#include <string>

#include "records/record_table.h"
#include "records/reply_encoders.h"
#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/processing/pdf_text_sources.h"

namespace zorvane::processing {
namespace {

struct LayoutMarkdownResult {
    std::string markdown;
    std::string method;

    static const auto& record_table() {
        // A function-local static: the table is built on first use and shared by later encodings.
        static const auto table = records::table(
            "LayoutMarkdownResult", records::key("markdown", &LayoutMarkdownResult::markdown),
            records::key("method", &LayoutMarkdownResult::method));
        return table;
    }
};

}  // namespace

command_kit::CommandReply document_layout_markdown_command(ProcessingParts parts,
                                                           const command_kit::CommandCall& call) {
    if (!parts.documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    auto arguments = command_kit::read_arguments<std::string>(call, "id");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // This binds into `arguments`, which must therefore outlive each use of `id`.
    const auto& [id] = *arguments;
    documents::ConnectionPool& pool = *parts.documents->pool;
    auto document = documents::get_document(pool, id);
    if (!document) {
        return std::unexpected(std::move(document.error().message));
    }
    // The outer result says whether the query worked, the inner one whether a row was found.
    if (!*document) {
        return std::unexpected("No document " + id);
    }
    if ((*document)->media_type == "application/pdf") {
        // Asked only for PDFs, so other documents get their stored text even when no data folder
        // is known.
        if (!parts.folders) {
            return std::unexpected(std::string("the application data folder is not known"));
        }
        // A blob that cannot be read counts as no layout text: the stored text answers.
        const auto bytes = documents::read_blob(parts.folders->data, (*document)->sha256);
        if (bytes) {
            auto layout = extract_pdf_layout_text(parts.pdf_helper, *bytes);
            // Without layout text control falls through to the stored text, so the caller sees no
            // error for it.
            if (layout.text) {
                return records::encode_reply(
                    LayoutMarkdownResult{std::move(layout.text->markdown), "layout"});
            }
        }
    }
    auto stored = documents::get_document_text(pool, id);
    if (!stored) {
        return std::unexpected(std::move(stored.error().message));
    }
    // No stored text is a success with empty fields, which a caller can tell from the errors
    // above.
    if (!*stored) {
        return records::encode_reply(LayoutMarkdownResult{});
    }
    return records::encode_reply(
        LayoutMarkdownResult{std::move((*stored)->content), std::move((*stored)->method)});
}

}  // namespace zorvane::processing
