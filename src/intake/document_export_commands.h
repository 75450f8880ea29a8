// The bodies of the commands that take documents out of the store: the ZIP export and
// the two ways of showing a document on the desktop. All run on the command pool.
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::intake {

// {ids, destPath} -> ZipExportResult
[[nodiscard]] lib::CommandReply document_export_zip_command(lib::AppContext& context,
                                                            const lib::CommandCall& call);

// {id} -> null
[[nodiscard]] lib::CommandReply document_reveal_command(lib::AppContext& context,
                                                        const lib::CommandCall& call);

// {id} -> null
[[nodiscard]] lib::CommandReply document_reveal_in_dir_command(lib::AppContext& context,
                                                               const lib::CommandCall& call);

}  // namespace zorvane::intake
