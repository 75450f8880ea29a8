// The bodies of the document link commands: each reads its arguments, calls
// document_links on the documents pool and writes the reply. All run on the command pool.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

// {documentId, targetType, targetId, targetLabel?, linkMethod, confidence?}
// -> DocumentLinkRecord
[[nodiscard]] lib::CommandReply document_link_command(lib::AppContext& context,
                                                      const lib::CommandCall& call);

// {linkId} -> null
[[nodiscard]] lib::CommandReply document_unlink_command(lib::AppContext& context,
                                                        const lib::CommandCall& call);

// {company, targetType, targetIds} -> [DocumentLinkRecord], newest first
[[nodiscard]] lib::CommandReply document_links_for_target_command(lib::AppContext& context,
                                                                  const lib::CommandCall& call);

// {company, targetType} -> [text]
[[nodiscard]] lib::CommandReply document_linked_target_ids_command(lib::AppContext& context,
                                                                   const lib::CommandCall& call);

// {links: [DocumentLinkInput]} -> [LinkBatchResult], in the inputs' order
[[nodiscard]] lib::CommandReply document_link_batch_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

}  // namespace zorvane::intake
