/*
 * Binds each e-mail intake command to the operation that does its work. Each body names the
 * argument types, the operation and the argument keys, and run_documents_command does the rest: it
 * refuses the call while the documents state or the folders are null, reads the arguments, runs
 * the operation and encodes its result or error. Types and keys pair up by position, so the two
 * lists must change together.
 */
#include "src/intake/intake_commands.h"

#include <string>
#include <vector>

#include "src/intake/documents_command.h"
#include "src/intake/email_intake.h"
#include "src/intake/intake_queries.h"

namespace zorvane::intake {

command_kit::CommandReply intake_known_item_ids_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(parts, call, known_intake_item_ids,
                                                           "itemIds");
}

command_kit::CommandReply intake_import_item_command(IntakeParts parts,
                                                     const command_kit::CommandCall& call) {
    // The import needs the data folder and the log besides the state, so a lambda builds the store
    // from all three. It may dereference parts.folders because the null check has passed before
    // the body runs, and may capture by reference because it runs before this function returns.
    return run_documents_command<IntakeItemInput, std::string, std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const IntakeItemInput& item,
            const std::string& company, const std::string& data_base64) {
            return import_intake_item({state, parts.folders->data, parts.log}, item, company,
                                      data_base64);
        },
        "item", "company", "dataBase64");
}

command_kit::CommandReply intake_record_error_command(IntakeParts parts,
                                                      const command_kit::CommandCall& call) {
    // The operation has no value to give, so success is answered with null.
    return run_documents_command<IntakeItemInput, std::string>(parts, call, record_intake_error,
                                                               "item", "error");
}

command_kit::CommandReply intake_item_for_document_command(IntakeParts parts,
                                                           const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(parts, call, intake_item_for_document, "documentId");
}

command_kit::CommandReply intake_items_by_ids_command(IntakeParts parts,
                                                      const command_kit::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(parts, call, intake_items_by_ids,
                                                           "itemIds");
}

command_kit::CommandReply intake_items_for_documents_command(IntakeParts parts,
                                                             const command_kit::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(parts, call, intake_items_for_documents,
                                                           "documentIds");
}

command_kit::CommandReply intake_received_documents_command(IntakeParts parts,
                                                            const command_kit::CommandCall& call) {
    // No types and no keys: the operation gets the state alone.
    return run_documents_command<>(parts, call, intake_received_documents);
}

}  // namespace zorvane::intake
