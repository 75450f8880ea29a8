/*
 * Runs the CSV import commands, each from decoded arguments to an encoded reply, with the first
 * failure returned as its text. usable_path checks the requested path and, when there are grants,
 * opens the granted file and keeps the descriptor. Each command then works on reading_path() while
 * the UsablePath holding that descriptor is still in scope. The import also demands confirmation
 * before it touches the file, and drops the cached books after a change.
 */
#include "src/import_export/import_commands.h"

#include <optional>
#include <string>

#include <fcntl.h>

#include "records/reply_encoders.h"
#include "src/import_export/command_paths.h"
#include "src/import_export/csv_preview.h"
#include "src/import_export/import_dryrun.h"
#include "src/import_export/import_execute.h"
#include "src/tally/tally_state.h"
#include "src/masters/books_parts.h"
#include "src/util/file_descriptor.h"
#include "src/util/text.h"

namespace zorvane::import_export {
namespace {

// The file the command reads: the trimmed path, and (from the page) the granted file opened
// beneath what the user chose, which the reader opens again through its descriptor, so
// the file checked is the file read.
struct UsablePath {
    std::string given;
    // Stays default-constructed when parts.grants is null; reading_path() then falls back to the
    // given path.
    util::FileDescriptor opened;
    [[nodiscard]] std::string reading_path() const {
        // Descriptor 7 gives "/proc/self/fd/7", which stands for the open file on Linux while that
        // descriptor stays open, so the UsablePath must outlive every use of this string.
        return opened.get() < 0 ? given : "/proc/self/fd/" + std::to_string(opened.get());
    }
};

// The file, or the command's refusal: blank, or (from the page) not chosen by the user in
// this run.
std::expected<UsablePath, std::string> usable_path(ImportExportParts parts, std::string_view path) {
    const auto trimmed = util::trim_unicode_whitespace(path);
    if (auto refused = command_path_refusal(parts.grants, trimmed, "path is required")) {
        return std::unexpected(std::move(*refused));
    }
    UsablePath usable{std::string(trimmed), util::FileDescriptor()};
    if (parts.grants != nullptr) {
        // O_PATH yields a descriptor that cannot be read from. It pins the file, and the reader
        // gets a readable descriptor of its own by opening reading_path().
        auto opened = platform::open_chosen_path(parts.grants, trimmed, O_PATH);
        if (!opened) {
            return std::unexpected("failed to open CSV: " + opened.error().message());
        }
        usable.opened = std::move(*opened);
    }
    return usable;
}

}  // namespace

command_kit::CommandReply preview_csv_command(ImportExportParts parts,
                                              const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string>(call, "path");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto path = usable_path(parts, std::get<0>(*arguments));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    auto preview = preview_csv_blocking(path->reading_path());
    if (!preview) {
        return std::unexpected(std::move(preview.error()));
    }
    // The reader may have been given a descriptor path, which means nothing to the caller, so the
    // reply carries the trimmed path from the request.
    preview->path = path->given;
    return records::encode_reply(*preview);
}

command_kit::CommandReply import_dryrun_command(ImportExportParts parts,
                                                const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<ImportDryRunParams, std::optional<std::string>>(
        call, "params", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [params, company] = *arguments;
    auto path = usable_path(parts, params.path);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    // From here params.path may name a descriptor owned by path, so path has to stay in scope
    // until the dry run returns.
    params.path = path->reading_path();
    auto result =
        import_dryrun_blocking(params, tally::tally_connection_for_company(parts.tally, company));
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return records::encode_reply(*result);
}

command_kit::CommandReply import_execute_command(ImportExportParts parts,
                                                 const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<ImportExecuteParams, std::optional<std::string>>(
        call, "params", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [params, company] = *arguments;
    // Checked before the path, so an unconfirmed call opens no file and sends no import to Tally.
    if (!params.confirm) {
        return std::unexpected(std::string("confirm must be true to execute import"));
    }
    auto path = usable_path(parts, params.path);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    params.path = path->reading_path();
    auto result = import_execute_blocking(
        params, tally::tally_connection_for_company(parts.tally, company));
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    // An import that reports nothing created or altered leaves the cached books in place.
    if (result->created > 0 || result->altered > 0) {
        masters::forget_cached_books(parts.tally, parts.documents);
    }
    return records::encode_reply(*result);
}

}  // namespace zorvane::import_export
