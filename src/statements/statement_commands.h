// The statement commands the page calls.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::statements {

// write_statement_csv {filename?, rows, destPath?} -> CsvWriteResult {path, rowCount, byteSize}
[[nodiscard]] lib::CommandReply write_statement_csv_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

}  // namespace zorvane::statements
