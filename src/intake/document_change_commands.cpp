/*
 * Connects each document command to the function that does its work. run_documents_command gets
 * the call, the argument types, a callable and the argument names, and its reply goes back
 * unchanged. What the work needs beyond the documents state and the arguments, such as the data
 * folder, the log or the session access, a lambda takes from parts.
 */
#include "src/intake/document_change_commands.h"

#include <string>
#include <vector>

#include "src/intake/document_changes.h"
#include "src/intake/documents_command.h"

namespace zorvane::intake {

command_kit::CommandReply document_delete_command(IntakeParts parts,
                                                  const command_kit::CommandCall& call) {
    // The lambda refers to parts, a by-value parameter, by reference, so it must not be kept or
    // run after this function returns.
    return run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return delete_document(state, parts.folders->data, id);
        },
        "id");
}

command_kit::CommandReply document_delete_batch_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(
        parts, call,
        [&](documents::DocumentsState& state, const std::vector<std::string>& ids) {
            return delete_documents(state, parts.folders->data, ids);
        },
        "ids");
}

command_kit::CommandReply document_retry_command(IntakeParts parts,
                                                 const command_kit::CommandCall& call) {
    // retry_document needs only the state and the id, so it is passed as it is, without a lambda.
    return run_documents_command<std::string>(parts, call, retry_document, "id");
}

command_kit::CommandReply document_queue_status_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    return run_documents_command<>(parts, call, [&](documents::DocumentsState& state) {
        return document_queue_status(state, auth::SessionAccess{parts.auth, parts.folders->data});
    });
}

command_kit::CommandReply document_request_task_command(IntakeParts parts,
                                                        const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return mark_document_for_task(state, parts.log, id);
        },
        "id");
}

command_kit::CommandReply document_set_company_command(IntakeParts parts,
                                                       const command_kit::CommandCall& call) {
    // Both arguments are strings, so the compiler would not notice swapped names; their order must
    // follow move_document_to_company, which takes the id first.
    return run_documents_command<std::string, std::string>(parts, call, move_document_to_company,
                                                           "id", "company");
}

}  // namespace zorvane::intake
