// The bodies of the commands that read the document store: they read their arguments,
// call document_reading and write the reply. All run on the command pool.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

// {company, filter?} -> [DocumentRecord]
[[nodiscard]] lib::CommandReply document_list_command(lib::AppContext& context,
                                                      const lib::CommandCall& call);
// {id} -> DocumentDetail
[[nodiscard]] lib::CommandReply document_get_command(lib::AppContext& context,
                                                     const lib::CommandCall& call);
// {id} -> the stored bytes as one Base64 text
[[nodiscard]] lib::CommandReply document_read_base64_command(lib::AppContext& context,
                                                             const lib::CommandCall& call);
// {company, query, limit?} -> [DocumentSearchHit]
[[nodiscard]] lib::CommandReply document_search_command(lib::AppContext& context,
                                                        const lib::CommandCall& call);

}  // namespace zorvane::intake
