// The bodies of the e-mail intake commands: intake_known_item_ids, intake_import_item,
// intake_record_error, intake_item_for_document, intake_items_by_ids,
// intake_items_for_documents and intake_received_documents.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/intake/intake_parts.h"

namespace zorvane::intake {

// Declares the entry points of the e-mail intake commands, which share one signature: the parts,
// the call, and a reply that is either the written result or an error text. The parts are passed
// by value but hold pointers and references, so what they point to must outlive the call.
[[nodiscard]] command_kit::CommandReply intake_known_item_ids_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply intake_import_item_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// Answers null both for a newly recorded failure and for an item that had a row already.
[[nodiscard]] command_kit::CommandReply intake_record_error_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply intake_item_for_document_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply intake_items_by_ids_command(
    IntakeParts parts, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply intake_items_for_documents_command(
    IntakeParts parts, const command_kit::CommandCall& call);
// Reads no arguments from the call.
[[nodiscard]] command_kit::CommandReply intake_received_documents_command(
    IntakeParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::intake
