/*
 * Each command body here wraps one call in a lambda and leaves the argument reading and the reply
 * to run_documents_command. The template arguments, the lambda's parameters after the state, and
 * the trailing names describe the same arguments in the same order, so a change to one needs the
 * other two. The lambdas capture parts by reference, so they may only run before the command
 * returns.
 */
#include "src/intake/document_export_commands.h"

#include <string>
#include <vector>

#include "src/intake/document_reveal.h"
#include "src/intake/documents_command.h"
#include "src/intake/zip_export.h"
#include "src/platform/app_folders.h"

namespace zorvane::intake {

command_kit::CommandReply document_export_zip_command(IntakeParts parts,
                                                      const command_kit::CommandCall& call) {
    return run_documents_command<std::vector<std::string>, std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::vector<std::string>& ids,
            const std::string& dest_path) {
            // A page's call carries parts.grants along with dest_path, so the export itself can
            // judge where it may write.
            return export_documents_zip(*state.pool, parts.folders->data, ids, dest_path,
                                        parts.grants);
        },
        "ids", "destPath");
}

command_kit::CommandReply document_reveal_command(IntakeParts parts,
                                                  const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state,
            const std::string& id) -> std::expected<void, std::string> {
            // Resolved before the document is touched: without a cache folder the command answers
            // that error's text and reveal_document is not called.
            const auto cache_folder = platform::resolve_cache_folder();
            if (!cache_folder) {
                return std::unexpected(cache_folder.error());
            }
            return reveal_document(*state.pool, parts.folders->data, *cache_folder, *parts.opener,
                                   id);
        },
        "id");
}

command_kit::CommandReply document_reveal_in_dir_command(IntakeParts parts,
                                                         const command_kit::CommandCall& call) {
    return run_documents_command<std::string>(
        parts, call,
        [&](documents::DocumentsState& state, const std::string& id) {
            // Showing the document in its folder takes no cache folder, so this command cannot
            // fail for want of one.
            return reveal_document_in_dir(*state.pool, parts.folders->data, *parts.opener, id);
        },
        "id");
}

}  // namespace zorvane::intake
