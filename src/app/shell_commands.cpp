/*
 * Turns calls from the user interface into log writes, log reveals and file saves, and their
 * results into replies. The commands that take arguments read them first and stop there on an
 * error, so a malformed call writes nothing. The app and sync variants share log_line and
 * reveal_log and differ only in the function they pass. A failure is handed on as its message;
 * success becomes an encoded null, or a string for a saved reply.
 */
#include "src/app/shell_commands.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/reply_encoders.h"
#include "src/applog/log_commands.h"
#include "src/applog/saved_replies.h"
#include "src/platform/path_grants.h"
#include "src/util/atomic_file.h"
#include "src/util/text.h"
#include "src/util/write_text_file.h"

namespace zorvane::app {

using command_kit::read_arguments;
namespace {

using LogLine = void (*)(applog::AppLog&, std::string_view, std::string_view, std::string_view,
                         const std::optional<nlohmann::json>&);
using RevealLog = std::expected<void, std::string> (*)(applog::AppLog&, const applog::RevealFile&);

// Success means that the arguments were read and the line was handed over, not that it reached the
// disk: write returns nothing, and a log that is not ready drops the line.
CommandReply log_line(AppContext& context, const CommandCall& call, LogLine write) {
    auto arguments =
        read_arguments<std::string, std::string, std::string, std::optional<nlohmann::json>>(
            call, "level", "source", "message", "data");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [level, source, message, data] = *arguments;
    write(context.log, level, source, message, data);
    return records::encode_null_response();
}

CommandReply reveal_log(AppContext& context, RevealLog reveal) {
    // The callback borrows context by reference, which holds because reveal calls it before
    // returning and keeps no copy. While the log has no folder the reveal fails first, and opener
    // is not touched.
    auto revealed = reveal(context.log, [&context](const std::filesystem::path& file) {
        return context.opener->reveal_file(file);
    });
    if (!revealed) {
        return std::unexpected(std::move(revealed.error()));
    }
    return records::encode_null_response();
}

}  // namespace

CommandReply app_log_command(AppContext& context, const CommandCall& call) {
    return log_line(context, call, applog::app_log);
}

CommandReply sync_log_command(AppContext& context, const CommandCall& call) {
    return log_line(context, call, applog::sync_log);
}

CommandReply app_log_reveal_command(AppContext& context, const CommandCall&) {
    return reveal_log(context, applog::app_log_reveal);
}

CommandReply sync_log_reveal_command(AppContext& context, const CommandCall&) {
    return reveal_log(context, applog::sync_log_reveal);
}

CommandReply app_log_save_reply_command(AppContext& context, const CommandCall& call) {
    auto arguments = read_arguments<std::string, std::string>(call, "name", "text");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [name, text] = *arguments;
    auto saved = applog::app_log_save_reply(context.log, name, text);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    return records::encode_string_response(*saved);
}

namespace {

// A page's save: written through the folder opened beneath what the user chose (folders on
// the way made first), so a name swapped for a link meanwhile cannot move the write.
std::expected<void, std::string> write_chosen_text_file(const platform::PathGrants& grants,
                                                        std::string_view path,
                                                        std::string_view contents) {
    auto place = platform::chosen_write_place(&grants, path, true);
    if (!place) {
        return std::unexpected(place.error().message());
    }
    return util::write_file_atomically(place->target_path(), contents, util::user_file_options());
}

}  // namespace

CommandReply write_text_file_command(AppContext& context, const CommandCall& call) {
    auto arguments = read_arguments<std::string, std::string>(call, "destPath", "contents");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [dest_path, contents] = *arguments;
    // A page may write only where the user chose to save in this run.
    const auto trimmed = util::trim_unicode_whitespace(dest_path);
    // Without a grants object no check is made here. A path that is blank after trimming also
    // passes and is left to the plain writer below. Any other path must be granted: for "
    // /tmp/a.txt " the text looked up is "/tmp/a.txt".
    if (context.grants != nullptr && !trimmed.empty() && !context.grants->is_granted(trimmed)) {
        return std::unexpected(std::string(platform::path_not_granted_message));
    }
    // The granted branch writes to the trimmed text, the same one that was checked, so check and
    // write cannot differ over the path; the plain branch gets dest_path as it came.
    auto written = context.grants == nullptr || trimmed.empty()
                       ? util::write_text_file(dest_path, contents)
                       : write_chosen_text_file(*context.grants, trimmed, contents);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return records::encode_null_response();
}

}  // namespace zorvane::app
