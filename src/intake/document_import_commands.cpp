/*
 * Both command bodies take the same steps: build the store, read the arguments, import, encode the
 * records. A failure at any step becomes the command's error text and ends it there, so nothing is
 * imported unless the state and the arguments are in order.
 */
#include "src/intake/document_import_commands.h"

#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/intake/document_import.h"

namespace zorvane::intake {
namespace {

// The store over the documents state, or the refusal of a command invoked
// before set-up registered it.
std::expected<DocumentStore, std::string> document_store(IntakeParts parts,
                                                         const command_kit::CommandCall& call) {
    // Both pointers are dereferenced just below, so this test has to stay ahead of building the
    // store.
    if (!parts.documents || !parts.folders) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    return DocumentStore{*parts.documents, parts.folders->data, parts.log};
}

}  // namespace

command_kit::CommandReply document_import_paths_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    // Comes before the arguments are read, so a call made too early gets the state message even if
    // its arguments are wrong as well.
    const auto store = document_store(parts, call);
    if (!store) {
        return std::unexpected(store.error());
    }
    // Types, names and the bindings below pair up by position.
    auto arguments = command_kit::read_arguments<std::string, std::vector<std::string>, std::string>(
        call, "company", "paths", "source");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [company, paths, source] = *arguments;
    // The grants go along because the page names paths on this machine. The bytes command below
    // receives the content itself and has no path to check.
    auto imported = import_document_paths(*store, company, paths, source, parts.grants);
    if (!imported) {
        return std::unexpected(std::move(imported.error()));
    }
    return records::encode_reply(*imported);
}

command_kit::CommandReply document_import_bytes_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    const auto store = document_store(parts, call);
    if (!store) {
        return std::unexpected(store.error());
    }
    auto arguments =
        command_kit::read_arguments<std::string, std::string, std::string, std::string, std::string>(
            call, "company", "filename", "mediaType", "dataBase64", "source");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // All five are strings, so two names in the wrong order would still compile and, say, store
    // the media type as the file name. Keep this order equal to that of the names above and of the
    // call below.
    const auto& [company, filename, media_type, data_base64, source] = *arguments;
    auto imported =
        import_document_bytes(*store, company, filename, media_type, data_base64, source);
    if (!imported) {
        return std::unexpected(std::move(imported.error()));
    }
    return records::encode_reply(*imported);
}

}  // namespace zorvane::intake
