/*
 * These commands steer shared state through a DocumentsState pointer and answer an encoded null on
 * success. Four of them pass a small lambda to with_documents, which refuses a null pointer before
 * the lambda runs; the organization setter repeats that check itself because reading its arguments
 * can fail too. Pause and resume share one atomic flag, while resume and the model-settings
 * command share one wake-up signal.
 */
#include "src/documents/document_queue_commands.h"

#include <string>

#include "records/reply_encoders.h"
#include "src/util/text.h"

namespace zorvane::documents {
namespace {

// Runs `change` on the registered DocumentsState and answers null.
template <typename Change>
command_kit::CommandReply with_documents(DocumentsState* documents,
                                         const command_kit::CommandCall& call, Change&& change) {
    if (!documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    change(*documents);
    return records::encode_null_response();
}

}  // namespace

command_kit::CommandReply document_queue_pause_command(DocumentsState* documents,
                                                       const command_kit::CommandCall& call) {
    // Only the flag is set; no signal is sent, so pausing wakes nobody.
    return with_documents(documents, call,
                          [](DocumentsState& state) { state.documents_worker_paused.store(true); });
}

command_kit::CommandReply document_queue_resume_command(DocumentsState* documents,
                                                        const command_kit::CommandCall& call) {
    // The flag is cleared before the signal so a woken worker already sees the queue running.
    return with_documents(documents, call, [](DocumentsState& state) {
        state.documents_worker_paused.store(false);
        state.document_queue_notify->notify_one();
    });
}

command_kit::CommandReply documents_set_llm_config_command(DocumentsState* documents,
                                                           const command_kit::CommandCall& call) {
    // Nothing is read from the call's arguments or stored here. The pause flag is left alone too,
    // so this signal does not resume a paused queue.
    return with_documents(documents, call,
                          [](DocumentsState& state) { state.document_queue_notify->notify_one(); });
}

command_kit::CommandReply documents_set_company_organization_command(
    DocumentsState* documents, const command_kit::CommandCall& call) {
    if (!documents) {
        return std::unexpected(command_kit::state_not_managed_message(call.command, "state"));
    }
    auto arguments =
        command_kit::read_arguments<std::string, std::string>(call, "company", "organizationId");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [company, organization_id] = *arguments;
    const auto trimmed_company = util::trim_unicode_whitespace(company);
    const auto trimmed_organization = util::trim_unicode_whitespace(organization_id);
    // If either text is blank after trimming, nothing is stored and the reply is still null. So "
    // north " with "org1 " stores "north" and "org1", whereas "north" with "  " leaves any earlier
    // entry as it was.
    if (!trimmed_company.empty() && !trimmed_organization.empty()) {
        documents->company_organizations.set(std::string(trimmed_company),
                                             std::string(trimmed_organization));
    }
    return records::encode_null_response();
}

command_kit::CommandReply documents_clear_company_organizations_command(
    DocumentsState* documents, const command_kit::CommandCall& call) {
    // Drops the entries of all companies at once; the call cannot name a single one.
    return with_documents(documents, call,
                          [](DocumentsState& state) { state.company_organizations.clear(); });
}

}  // namespace zorvane::documents
