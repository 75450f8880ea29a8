#include "src/intake/intake_commands.h"

#include <string>
#include <vector>

#include "src/intake/documents_command.h"
#include "src/intake/email_intake.h"
#include "src/intake/intake_queries.h"

namespace zorvane::intake {

lib::CommandReply intake_known_item_ids_command(lib::AppContext& context,
                                                const lib::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(context, call, known_intake_item_ids,
                                                           "itemIds");
}

lib::CommandReply intake_import_item_command(lib::AppContext& context,
                                             const lib::CommandCall& call) {
    return run_documents_command<IntakeItemInput, std::string, std::string>(
        context, call,
        [&](documents::DocumentsState& state, const IntakeItemInput& item,
            const std::string& company, const std::string& data_base64) {
            return import_intake_item({state, context.folders->data, context.log}, item, company,
                                      data_base64);
        },
        "item", "company", "dataBase64");
}

lib::CommandReply intake_record_error_command(lib::AppContext& context,
                                              const lib::CommandCall& call) {
    return run_documents_command<IntakeItemInput, std::string>(context, call, record_intake_error,
                                                               "item", "error");
}

lib::CommandReply intake_item_for_document_command(lib::AppContext& context,
                                                   const lib::CommandCall& call) {
    return run_documents_command<std::string>(context, call, intake_item_for_document,
                                              "documentId");
}

lib::CommandReply intake_items_by_ids_command(lib::AppContext& context,
                                              const lib::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(context, call, intake_items_by_ids,
                                                           "itemIds");
}

lib::CommandReply intake_items_for_documents_command(lib::AppContext& context,
                                                     const lib::CommandCall& call) {
    return run_documents_command<std::vector<std::string>>(
        context, call, intake_items_for_documents, "documentIds");
}

lib::CommandReply intake_received_documents_command(lib::AppContext& context,
                                                    const lib::CommandCall& call) {
    return run_documents_command<>(context, call, intake_received_documents);
}

}  // namespace zorvane::intake
