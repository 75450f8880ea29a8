/*
 * Answers four page calls. Those that take a path work alike: read the arguments, refuse a path
 * the page may not use, run the operation and encode its result as the reply. A failed step
 * returns its text at once, so an operation does not see a refused path. Detection takes no path;
 * it remembers the folder it found in `known_data_folders`, which the later Data folder checks
 * consult. The checks trim white space for themselves, while the operations are handed the text as
 * the page sent it.
 */
#include "src/import_export/company_folder_commands.h"

#include <optional>
#include <string>

#include "records/reply_encoders.h"
#include "src/import_export/company_folder_inspection.h"
#include "src/import_export/company_install.h"
#include "src/import_export/tally_data_dir_detection.h"
#include "src/import_export/tally_data_folder.h"
#include "src/util/paths.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

// The settings key that holds the page's record, and that record's Data folder.
constexpr const char* page_settings_key = "settings";
constexpr const char* saved_data_folder_key = "tallyDataFolder";

// The Data folder saved in the page's settings, if any.
std::optional<std::string> saved_data_folder(ImportExportParts parts) {
    // An unset reader counts as no saved folder, so the path then has to pass by another rule.
    if (!parts.read_page_setting) {
        return std::nullopt;
    }
    const auto settings = parts.read_page_setting(page_settings_key);
    // A missing record, one that is not an object, or a folder that is not a string counts as
    // nothing saved rather than as an error.
    if (!settings || !settings->is_object()) {
        return std::nullopt;
    }
    const auto folder = settings->find(saved_data_folder_key);
    if (folder == settings->end() || !folder->is_string()) {
        return std::nullopt;
    }
    return std::string(util::trim_unicode_whitespace(folder->get_ref<const std::string&>()));
}

// Why a path must not be used, or nothing. A blank path is left to the operation, which has
// its own message for it; from the page (where grants are set) a company folder must have
// been chosen by the user in this run.
std::optional<std::string> source_refusal(ImportExportParts parts, std::string_view path) {
    // Trimmed first so that the grant is looked up under the same text the operation uses after
    // its own trimming.
    const auto trimmed = util::trim_unicode_whitespace(path);
    // A NUL is refused even when no grants are set, because C file calls stop at it:
    // `/data/10000`, a NUL and `x` would be opened as `/data/10000`.
    if (util::path_holds_nul(trimmed)) {
        return std::string(util::path_holds_nul_message);
    }
    if (trimmed.empty() || parts.grants == nullptr || parts.grants->is_granted(trimmed)) {
        return std::nullopt;
    }
    return std::string(platform::path_not_granted_message);
}

// The same for a Data folder, which may also be one that detection answered in this run or
// the one saved in the settings.
std::optional<std::string> data_folder_refusal(ImportExportParts parts, std::string_view path) {
    const auto trimmed = util::trim_unicode_whitespace(path);
    if (util::path_holds_nul(trimmed)) {
        return std::string(util::path_holds_nul_message);
    }
    if (trimmed.empty() || parts.grants == nullptr || parts.grants->is_granted(trimmed) ||
        parts.known_data_folders.contains(trimmed)) {
        return std::nullopt;
    }
    // Looked up last, since it reads the settings; a path already granted or remembered does not
    // get this far.
    if (const auto saved = saved_data_folder(parts); saved && same_folder_text(*saved, trimmed)) {
        return std::nullopt;
    }
    return std::string(platform::path_not_granted_message);
}

}  // namespace

command_kit::CommandReply detect_tally_data_dir_command(ImportExportParts parts,
                                                        const command_kit::CommandCall&) {
    const auto detection = auto_detect_tally_data_dir();
    if (detection.path) {
        // Lets the page hand this folder back for validation or installation without a grant for
        // it.
        parts.known_data_folders.remember(*detection.path);
    }
    return records::encode_reply(detection);
}

command_kit::CommandReply validate_tally_data_dir_command(ImportExportParts parts,
                                                          const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string>(call, "dataDir");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& data_dir = std::get<0>(*arguments);
    if (auto refusal = data_folder_refusal(parts, data_dir)) {
        return std::unexpected(std::move(*refusal));
    }
    auto validation = check_tally_data_dir(data_dir);
    if (!validation) {
        return std::unexpected(std::move(validation.error()));
    }
    return records::encode_reply(*validation);
}

command_kit::CommandReply inspect_tally_folder_command(ImportExportParts parts,
                                                       const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string>(call, "sourcePath");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& source_path = std::get<0>(*arguments);
    if (auto refusal = source_refusal(parts, source_path)) {
        return std::unexpected(std::move(*refusal));
    }
    auto inspection = inspect_company_folder(source_path);
    if (!inspection) {
        return std::unexpected(std::move(inspection.error()));
    }
    return records::encode_reply(*inspection);
}

command_kit::CommandReply install_company_folder_command(ImportExportParts parts,
                                                         const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string>(call, "sourcePath", "dataDir");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [source_path, data_dir] = *arguments;
    // Both paths are judged before anything is installed, the source first, so when both are
    // refused the caller sees the source's refusal. The Data folder keeps its wider rule here: a
    // detected or saved one passes, while a source needs a grant when grants are set.
    if (auto refusal = source_refusal(parts, source_path)) {
        return std::unexpected(std::move(*refusal));
    }
    if (auto refusal = data_folder_refusal(parts, data_dir)) {
        return std::unexpected(std::move(*refusal));
    }
    auto installed = install_company_data(source_path, data_dir);
    if (!installed) {
        return std::unexpected(std::move(installed.error()));
    }
    return records::encode_reply(*installed);
}

}  // namespace zorvane::import_export
