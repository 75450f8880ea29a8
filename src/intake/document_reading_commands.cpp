#include "src/intake/document_reading_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "src/intake/document_reading.h"
#include "src/intake/documents_command.h"

namespace zorvane::intake {

lib::CommandReply document_list_command(lib::AppContext& context, const lib::CommandCall& call) {
    return run_documents_command<std::string, std::optional<documents::DocumentListFilter>>(
        context, call, list_company_documents, "company", "filter");
}

lib::CommandReply document_get_command(lib::AppContext& context, const lib::CommandCall& call) {
    return run_documents_command<std::string>(context, call, read_document_detail, "id");
}

lib::CommandReply document_read_base64_command(lib::AppContext& context,
                                               const lib::CommandCall& call) {
    const auto data_folder = context.folders ? context.folders->data : std::filesystem::path();
    return run_documents_command<std::string>(
        context, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return read_document_base64(state, data_folder, id);
        },
        "id");
}

lib::CommandReply document_search_command(lib::AppContext& context, const lib::CommandCall& call) {
    return run_documents_command<std::string, std::string, std::optional<std::uint32_t>>(
        context, call, search_company_documents, "company", "query", "limit");
}

}  // namespace zorvane::intake
