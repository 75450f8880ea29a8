// The bodies of the commands that bring the user's documents in. Each reads its
// arguments, calls document_import and writes the stored documents' records; both run on
// the command pool, never on the dispatching thread.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

// {company, paths, source} -> [DocumentRecord], one per path in order.
[[nodiscard]] lib::CommandReply document_import_paths_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

// {company, filename, mediaType, dataBase64, source} -> DocumentRecord.
[[nodiscard]] lib::CommandReply document_import_bytes_command(lib::AppContext& context,
                                                              const lib::CommandCall& call);

}  // namespace zorvane::intake
