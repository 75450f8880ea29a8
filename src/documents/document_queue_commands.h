// The small documents commands the user interface steers the document worker with (pause,
// resume, wake after a model-settings change) and tells the back end which platform
// organization each company belongs to. They change only DocumentsState and answer null;
// before set-up has registered DocumentsState they are refused.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/documents/documents_state.h"

namespace zorvane::documents {

[[nodiscard]] command_kit::CommandReply document_queue_pause_command(
    DocumentsState* documents, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply document_queue_resume_command(
    DocumentsState* documents, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply documents_set_llm_config_command(
    DocumentsState* documents, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply documents_set_company_organization_command(
    DocumentsState* documents, const command_kit::CommandCall& call);
[[nodiscard]] command_kit::CommandReply documents_clear_company_organizations_command(
    DocumentsState* documents, const command_kit::CommandCall& call);

}  // namespace zorvane::documents
