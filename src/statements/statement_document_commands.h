// The bodies of the statement document commands: saving and reading a document's
// statement mapping, listing the statement extracts folder and syncing it into the store.
// All run on the command pool.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::statements {

// {documentId?, company, filename?, csvPath, extractionJson?, docType?} -> DocumentRecord
[[nodiscard]] lib::CommandReply document_save_statement_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);

// {id} -> StatementRecord
[[nodiscard]] lib::CommandReply document_get_statement_command(lib::AppContext& context,
                                                               const lib::CommandCall& call);

// {} -> [path]
[[nodiscard]] lib::CommandReply list_statement_extracts_command(lib::AppContext& context,
                                                                const lib::CommandCall& call);

// {company} -> [DocumentRecord]
[[nodiscard]] lib::CommandReply document_sync_statement_extracts_command(
    lib::AppContext& context, const lib::CommandCall& call);

}  // namespace zorvane::statements
