/*
 * Turns each audit override call into one call of the store and the store's result into the reply.
 * with_arguments gets the pool first and the typed arguments second, so a body runs only when both
 * are there; reply_of then writes the value as JSON or passes on the failure's message. No state
 * is kept between calls.
 */
#include "src/tasks/audit_commands.h"

#include <cstdint>
#include <string>

#include "src/documents/now_utc_iso.h"
#include "src/tasks/audit_overrides.h"
#include "src/tasks/command_support.h"

namespace zorvane::tasks {

using command_kit::CommandCall;
using command_kit::CommandReply;
using documents::ConnectionPool;

CommandReply audit_overrides_list_command(documents::DocumentsState* documents,
                                          const CommandCall& call) {
    // Types, keys and the body's parameters pair up by position: "company" is read as the string
    // and "fyStartYear" as the 64-bit integer. Reordering one list means reordering all three.
    return with_arguments<std::string, std::int64_t>(
        documents, call, {"company", "fyStartYear"},
        [](ConnectionPool& pool, const std::string& company, std::int64_t fy_start_year) {
            return reply_of(list_audit_overrides(pool, company, fy_start_year));
        });
}

CommandReply audit_override_upsert_command(documents::DocumentsState* documents,
                                           const CommandCall& call) {
    return with_arguments<AuditOverrideInput>(
        documents, call, {"input"}, [](ConnectionPool& pool, const AuditOverrideInput& input) {
            // The clock is read here, once per call, because the store stamps the row with
            // whatever time it is handed.
            return reply_of(upsert_audit_override(pool, input, documents::now_utc_iso()));
        });
}

CommandReply audit_override_clear_command(documents::DocumentsState* documents,
                                          const CommandCall& call) {
    return with_arguments<std::string, std::int64_t, std::string>(
        documents, call, {"company", "fyStartYear", "itemKey"},
        [](ConnectionPool& pool, const std::string& company, std::int64_t fy_start_year,
           const std::string& item_key) {
            return reply_of(clear_audit_override(pool, company, fy_start_year, item_key));
        });
}

}  // namespace zorvane::tasks
