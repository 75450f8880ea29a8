// The bodies of the commands that change stored documents (document_delete,
// document_delete_batch, document_retry, document_request_task, document_set_company) and
// of document_queue_status.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

[[nodiscard]] lib::CommandReply document_delete_command(lib::AppContext& context,
                                                        const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_delete_batch_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_retry_command(lib::AppContext& context,
                                                       const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_queue_status_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_request_task_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);
[[nodiscard]] lib::CommandReply document_set_company_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);

}  // namespace zorvane::intake
