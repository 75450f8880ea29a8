#include "src/intake/document_reading_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "src/intake/document_reading.h"
#include "src/intake/documents_command.h"

namespace zorvane::intake {

command_kit::CommandReply document_list_command(app::AppContext& context, const command_kit::CommandCall& call) {
    return run_documents_command<std::string, std::optional<documents::DocumentListFilter>>(
        context, call, list_company_documents, "company", "filter");
}

command_kit::CommandReply document_get_command(app::AppContext& context, const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(context, call, read_document_detail, "id");
}

command_kit::CommandReply document_read_base64_command(app::AppContext& context,
                                               const command_kit::CommandCall& call) {
    const auto data_folder = context.folders ? context.folders->data : std::filesystem::path();
    return run_documents_command<std::string>(
        context, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return read_document_base64(state, data_folder, id);
        },
        "id");
}

command_kit::CommandReply document_search_command(app::AppContext& context, const command_kit::CommandCall& call) {
    return run_documents_command<std::string, std::string, std::optional<std::uint32_t>>(
        context, call, search_company_documents, "company", "query", "limit");
}

}  // namespace zorvane::intake
