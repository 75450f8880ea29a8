// The small documents commands the user interface steers the document worker with (pause,
// resume, wake after a model-settings change) and tells the back end which platform
// organization each company belongs to. They change only DocumentsState and answer null;
// before set-up has registered DocumentsState they are refused.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::documents {

[[nodiscard]] lib::CommandReply document_queue_pause_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_queue_resume_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply documents_set_llm_config_command(lib::AppContext& context,
                                                                 const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply documents_set_company_organization_command(
    lib::AppContext& context, const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply documents_clear_company_organizations_command(
    lib::AppContext& context, const lib::CommandCall& call);

}  // namespace zorvane::documents
