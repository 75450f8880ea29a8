#include "src/intake/document_reading_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "records/reply_encoders.h"
#include "src/intake/document_reading.h"

namespace zorvane::intake {
namespace {

// Reads the arguments, then runs `body` on the registered documents state with them and
// writes its result as the reply.
template <typename... Arguments, typename Body, typename... Keys>
lib::CommandReply read_command(lib::AppContext& context, const lib::CommandCall& call, Body&& body,
                               Keys... keys) {
    if (!context.documents || !context.folders) {
        return std::unexpected(lib::state_not_managed_message(call.command, "state"));
    }
    auto arguments = lib::read_arguments<Arguments...>(call, keys...);
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto result = std::apply(
        [&](auto&... values) { return body(*context.documents, values...); }, *arguments);
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

}  // namespace

lib::CommandReply document_list_command(lib::AppContext& context, const lib::CommandCall& call) {
    return read_command<std::string, std::optional<documents::DocumentListFilter>>(
        context, call, list_company_documents, "company", "filter");
}

lib::CommandReply document_get_command(lib::AppContext& context, const lib::CommandCall& call) {
    return read_command<std::string>(context, call, read_document_detail, "id");
}

lib::CommandReply document_read_base64_command(lib::AppContext& context,
                                               const lib::CommandCall& call) {
    const auto data_folder = context.folders ? context.folders->data : std::filesystem::path();
    return read_command<std::string>(
        context, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            return read_document_base64(state, data_folder, id);
        },
        "id");
}

lib::CommandReply document_search_command(lib::AppContext& context, const lib::CommandCall& call) {
    return read_command<std::string, std::string, std::optional<std::uint32_t>>(
        context, call, search_company_documents, "company", "query", "limit");
}

}  // namespace zorvane::intake
