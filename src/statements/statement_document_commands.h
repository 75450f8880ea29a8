// The bodies of the statement document commands: saving and reading a document's
// statement mapping, listing the statement extracts folder and syncing it into the store.
// All run on the command pool.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/statements/statement_parts.h"

namespace zorvane::statements {

// {documentId?, company, filename?, csvPath, extractionJson?, docType?} -> DocumentRecord
[[nodiscard]] command_kit::CommandReply document_save_statement_command(
    StatementParts parts, const command_kit::CommandCall& call);

// {id} -> StatementRecord
[[nodiscard]] command_kit::CommandReply document_get_statement_command(
    StatementParts parts, const command_kit::CommandCall& call);

// {} -> [path]
[[nodiscard]] command_kit::CommandReply list_statement_extracts_command(
    StatementParts parts, const command_kit::CommandCall& call);

// {company} -> [DocumentRecord]
[[nodiscard]] command_kit::CommandReply document_sync_statement_extracts_command(
    StatementParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::statements
