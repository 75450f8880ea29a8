// The bodies of the commands that read the document store: they read their arguments,
// call document_reading and write the reply. All run on the command pool.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// {company, filter?} -> [DocumentRecord]
[[nodiscard]] command_kit::CommandReply document_list_command(IntakeParts parts,
                                                              const command_kit::CommandCall& call);
// {id} -> DocumentDetail
[[nodiscard]] command_kit::CommandReply document_get_command(IntakeParts parts,
                                                             const command_kit::CommandCall& call);
// {id} -> the stored bytes as one Base64 text
[[nodiscard]] command_kit::CommandReply document_read_base64_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// {company, documentIds?, filter?} -> [DocumentRecord with "extraction"], at most 5,000
[[nodiscard]] command_kit::CommandReply documents_fields_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// {company, query, limit?} -> [DocumentSearchHit]
[[nodiscard]] command_kit::CommandReply document_search_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
