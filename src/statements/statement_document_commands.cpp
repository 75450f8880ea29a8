/*
 * Adapts the statement functions to commands: each body hands its call, its argument types and
 * their JSON keys to run_documents_command, along with a lambda that does the work on the
 * documents state. Saving and syncing build a DocumentStore first, because they may store a CSV as
 * a new document; reading a mapping needs just the pool, and listing just the data folder. Save
 * and sync take the same process-wide lock further down, so neither sees the other's half-written
 * mapping.
 */
#include "src/statements/statement_document_commands.h"

#include <optional>
#include <string>

#include "src/intake/documents_command.h"
#include "src/statements/statement_documents.h"

namespace zorvane::statements {
namespace {

intake::DocumentStore document_store(StatementParts parts, documents::DocumentsState& state) {
    // Dereferences parts.folders unchecked, so it must be set before a save, listing or sync runs.
    return intake::DocumentStore{state, parts.folders->data, parts.log};
}

}  // namespace

command_kit::CommandReply document_save_statement_command(StatementParts parts,
                                                          const command_kit::CommandCall& call) {
    // Types, lambda parameters and keys pair up by position; swapping two of the same type, such
    // as company and csvPath, would still compile.
    return intake::run_documents_command<std::optional<std::string>, std::string,
                                         std::optional<std::string>, std::string,
                                         std::optional<std::string>, std::optional<std::string>>(
        parts, call,
        [&](documents::DocumentsState& state, std::optional<std::string>& document_id,
            std::string& company, std::optional<std::string>& filename, std::string& csv_path,
            std::optional<std::string>& extraction_json, std::optional<std::string>& doc_type)
            -> std::expected<documents::DocumentRecord, std::string> {
            auto saved = save_statement_csv(
                document_store(parts, state),
                {std::move(document_id), std::move(company), std::move(filename),
                 std::move(csv_path), std::move(extraction_json), std::move(doc_type)});
            // Only the message survives here: a CSV mapped elsewhere and a plain refusal differ to
            // the caller by text alone.
            if (!saved) {
                return std::unexpected(std::move(saved.error().message));
            }
            return std::move(*saved);
        },
        "documentId", "company", "filename", "csvPath", "extractionJson", "docType");
}

command_kit::CommandReply document_get_statement_command(StatementParts parts,
                                                         const command_kit::CommandCall& call) {
    return intake::run_documents_command<std::string>(
        parts, call,
        [](documents::DocumentsState& state, const std::string& id) {
            return get_statement(*state.pool, id);
        },
        "id");
}

command_kit::CommandReply list_statement_extracts_command(StatementParts parts,
                                                          const command_kit::CommandCall& call) {
    return intake::run_documents_command<>(parts, call, [&](documents::DocumentsState&) {
        // A missing extracts folder gives an empty list, not an error.
        return list_statement_extract_files(parts.folders->data);
    });
}

command_kit::CommandReply document_sync_statement_extracts_command(
    StatementParts parts, const command_kit::CommandCall& call) {
    return intake::run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::string& company) {
            // Files already mapped are skipped, and good files stay saved when others fail: with
            // one malformed file of three, two are stored, yet the reply is an error naming the
            // third.
            return sync_statement_extracts(document_store(parts, state), company);
        },
        "company");
}

}  // namespace zorvane::statements
