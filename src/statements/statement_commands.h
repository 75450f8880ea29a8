// The statement commands the page calls.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/statements/statement_parts.h"

namespace zorvane::statements {

// write_statement_csv {filename?, rows, destPath?} -> CsvWriteResult {path, rowCount, byteSize}
[[nodiscard]] command_kit::CommandReply write_statement_csv_command(
    StatementParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::statements
