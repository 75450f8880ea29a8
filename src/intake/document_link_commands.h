// The bodies of the document link commands: each reads its arguments, calls
// document_links on the documents pool and writes the reply. All run on the command pool.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// {documentId, targetType, targetId, targetLabel?, linkMethod, confidence?}
// -> DocumentLinkRecord
[[nodiscard]] command_kit::CommandReply document_link_command(IntakeParts parts,
                                                              const command_kit::CommandCall& call);

// {linkId} -> null
[[nodiscard]] command_kit::CommandReply document_unlink_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {company, targetType, targetIds} -> [DocumentLinkRecord], newest first
[[nodiscard]] command_kit::CommandReply document_links_for_target_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {company, targetType} -> [text]
[[nodiscard]] command_kit::CommandReply document_linked_target_ids_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {links: [DocumentLinkInput]} -> [LinkBatchResult], in the inputs' order
[[nodiscard]] command_kit::CommandReply document_link_batch_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
