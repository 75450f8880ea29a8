// The bodies of the audit override commands. None emits an event.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/documents/documents_state.h"

namespace zorvane::tasks {

// Takes company and fyStartYear; the order of the answer comes from the query, by item key.
command_kit::CommandReply audit_overrides_list_command(documents::DocumentsState* documents,
                                                       const command_kit::CommandCall& call);
// Takes one record, input. The reply is the stored row, so company and item key come back trimmed.
command_kit::CommandReply audit_override_upsert_command(documents::DocumentsState* documents,
                                                        const command_kit::CommandCall& call);
// Replies false when no row matched, so clearing twice is no failure.
command_kit::CommandReply audit_override_clear_command(documents::DocumentsState* documents,
                                                       const command_kit::CommandCall& call);

}  // namespace zorvane::tasks
