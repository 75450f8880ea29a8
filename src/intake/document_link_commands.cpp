/*
 * Maps five commands onto the link functions: linking one document or a list, unlinking, and two
 * lookups by company and target type. Each lambda captures nothing and uses only the state's
 * database pool, so links are handled without the data folder or the stored files. The argument
 * types, the lambda's parameters and the names at the end of each call must stay in the same
 * order.
 */
#include "src/intake/document_link_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "src/intake/document_links.h"
#include "src/intake/documents_command.h"

namespace zorvane::intake {

command_kit::CommandReply document_link_command(IntakeParts parts,
                                                const command_kit::CommandCall& call) {
    // The label and the confidence are optional types, so the link function can tell a value that
    // was not given from an empty text or a zero. The other four are plain strings.
    return run_documents_command<std::string, std::string, std::string, std::optional<std::string>,
                                 std::string, std::optional<double>>(
        parts, call,
        [](documents::DocumentsState& state, std::string& document_id, std::string& target_type,
           std::string& target_id, std::optional<std::string>& target_label,
           std::string& link_method, std::optional<double>& confidence) {
            // The struct is filled by position, so this order must follow its fields; most are
            // strings, and a swap would go unnoticed by the compiler. The lambda takes its strings
            // by non-const reference so that they can be moved in here, and none of them may be
            // used afterwards.
            return link_document(*state.pool,
                                 DocumentLinkInput{std::move(document_id), std::move(target_type),
                                                   std::move(target_id), std::move(target_label),
                                                   std::move(link_method), confidence});
        },
        "documentId", "targetType", "targetId", "targetLabel", "linkMethod", "confidence");
}

command_kit::CommandReply document_unlink_command(IntakeParts parts,
                                                  const command_kit::CommandCall& call) {
    // The one argument is the id of the link, not of the document or its target, so a document
    // with several links loses just the one named.
    return run_documents_command<std::string>(
        parts, call,
        [](documents::DocumentsState& state, const std::string& link_id) {
            return unlink_document(*state.pool, link_id);
        },
        "linkId");
}

command_kit::CommandReply document_links_for_target_command(IntakeParts parts,
                                                            const command_kit::CommandCall& call) {
    // Takes a list of targets of one type, so a page can ask for many rows in a single call
    // instead of one call per row.
    return run_documents_command<std::string, std::string, std::vector<std::string>>(
        parts, call,
        [](documents::DocumentsState& state, const std::string& company,
           const std::string& target_type, const std::vector<std::string>& target_ids) {
            return links_for_target(*state.pool, company, target_type, target_ids);
        },
        "company", "targetType", "targetIds");
}

command_kit::CommandReply document_linked_target_ids_command(IntakeParts parts,
                                                             const command_kit::CommandCall& call) {
    // Takes no target ids, unlike the lookup above: the company and the type alone select what is
    // answered.
    return run_documents_command<std::string, std::string>(
        parts, call,
        [](documents::DocumentsState& state, const std::string& company,
           const std::string& target_type) {
            return linked_target_ids_of(*state.pool, company, target_type);
        },
        "company", "targetType");
}

command_kit::CommandReply document_link_batch_command(IntakeParts parts,
                                                      const command_kit::CommandCall& call) {
    // The list arrives as one argument whose elements are read straight into DocumentLinkInput,
    // the struct that the single link command fills by hand. A new field therefore needs a new
    // argument there, while here it comes with the element's own decoding.
    return run_documents_command<std::vector<DocumentLinkInput>>(
        parts, call,
        [](documents::DocumentsState& state, const std::vector<DocumentLinkInput>& links) {
            return link_documents_batch(*state.pool, links);
        },
        "links");
}

}  // namespace zorvane::intake
