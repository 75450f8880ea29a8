// The bodies of the commands that bring the user's documents in. Each reads its
// arguments, calls document_import and writes the stored documents' records; both run on
// the command pool, never on the dispatching thread.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// {company, paths, source} -> [DocumentRecord], one per path in order.
[[nodiscard]] command_kit::CommandReply document_import_paths_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {company, filename, mediaType, dataBase64, source} -> DocumentRecord.
[[nodiscard]] command_kit::CommandReply document_import_bytes_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
