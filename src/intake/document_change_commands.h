// The bodies of the commands that change stored documents (document_delete,
// document_delete_batch, document_retry, document_request_task, document_set_company) and
// of document_queue_status.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// Answers an id that names no document with an error, unlike the batch form, which counts it as
// missing.
[[nodiscard]] command_kit::CommandReply document_delete_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply document_delete_batch_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// Applies only to a document whose status is 'failed'; it then waits as pending with its attempts
// back at 0.
[[nodiscard]] command_kit::CommandReply document_retry_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// Still asks for the counts when no session is stored, with a sign-in message passed along.
[[nodiscard]] command_kit::CommandReply document_queue_status_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply document_request_task_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply document_set_company_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
