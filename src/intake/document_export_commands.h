// The bodies of the commands that take documents out of the store: the ZIP export and
// the two ways of showing a document on the desktop. All run on the command pool.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// {ids, destPath} -> ZipExportResult
[[nodiscard]] command_kit::CommandReply document_export_zip_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {id} -> null
[[nodiscard]] command_kit::CommandReply document_reveal_command(
    IntakeParts parts, const command_kit::CommandCall& call);

// {id} -> null
[[nodiscard]] command_kit::CommandReply document_reveal_in_dir_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
