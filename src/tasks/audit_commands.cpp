#include "src/tasks/audit_commands.h"

#include <cstdint>
#include <string>

#include "src/documents/now_utc_iso.h"
#include "src/tasks/audit_overrides.h"
#include "src/tasks/command_support.h"

namespace zorvane::tasks {

using lib::AppContext;
using lib::CommandCall;
using lib::CommandReply;
using lib::read_arguments;

CommandReply audit_overrides_list_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments =
        read_arguments<std::string, std::int64_t>(call, "company", "fyStartYear");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [company, fy_start_year] = *arguments;
    return reply_of(list_audit_overrides(**pool, company, fy_start_year));
}

CommandReply audit_override_upsert_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<AuditOverrideInput>(call, "input");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    return reply_of(
        upsert_audit_override(**pool, std::get<0>(*arguments), documents::now_utc_iso()));
}

CommandReply audit_override_clear_command(AppContext& context, const CommandCall& call) {
    const auto pool = documents_pool(context, call);
    if (!pool) {
        return std::unexpected(pool.error());
    }
    const auto arguments = read_arguments<std::string, std::int64_t, std::string>(
        call, "company", "fyStartYear", "itemKey");
    if (!arguments) {
        return std::unexpected(arguments.error());
    }
    const auto& [company, fy_start_year, item_key] = *arguments;
    return reply_of(clear_audit_override(**pool, company, fy_start_year, item_key));
}

}  // namespace zorvane::tasks
