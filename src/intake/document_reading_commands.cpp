/*
 * Binds the reading commands to the functions of document_reading through run_documents_command.
 * Each body names the argument types, the function to run and the argument keys.
 */
#include "src/intake/document_reading_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/intake/document_reading.h"
#include "src/intake/documents_command.h"

namespace zorvane::intake {

command_kit::CommandReply document_list_command(IntakeParts parts,
                                                const command_kit::CommandCall& call) {
    // Types and keys are matched by position, and both follow the function's parameters after the
    // state; changing the order of one means changing the others.
    return run_documents_command<std::string, std::optional<documents::DocumentListFilter>>(
        parts, call, list_company_documents, "company", "filter");
}

command_kit::CommandReply document_get_command(IntakeParts parts,
                                               const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(parts, call, read_document_detail, "id");
}

command_kit::CommandReply document_read_base64_command(IntakeParts parts,
                                                       const command_kit::CommandCall& call) {
    // Without folders the path stays empty. The lambda below borrows this local by reference, so
    // it has to run before the command returns.
    const auto data_folder = parts.folders ? parts.folders->data : std::filesystem::path();
    return run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return read_document_base64(state, data_folder, id);
        },
        "id");
}

command_kit::CommandReply documents_fields_command(IntakeParts parts,
                                                   const command_kit::CommandCall& call) {
    // The ids come before the filter, as in company_documents_fields, although both are optional.
    return run_documents_command<std::string, std::optional<std::vector<std::string>>,
                                 std::optional<documents::DocumentListFilter>>(
        parts, call, company_documents_fields, "company", "documentIds", "filter");
}

command_kit::CommandReply document_search_command(IntakeParts parts,
                                                  const command_kit::CommandCall& call) {
    // The limit is passed on unchecked; search_company_documents brings it into range.
    return run_documents_command<std::string, std::string, std::optional<std::uint32_t>>(
        parts, call, search_company_documents, "company", "query", "limit");
}

}  // namespace zorvane::intake
