/*
 * Gets the bytes of a file chosen for a preview, from a path or from base64 text sent by a
 * browser, and holds both to the same size limit. A path is opened through the grants and read
 * from that one descriptor. Browser data is measured before and after decoding, and its name is
 * cut to the last component. Failures come back as text ready to show.
 */
#include "src/processing/chosen_file.h"

#include <optional>
#include <string>

#include <fcntl.h>

#include "records/reader_messages.h"
#include "src/platform/path_grants.h"
#include "src/util/base64.h"
#include "src/util/paths.h"
#include "src/util/read_file.h"
#include "src/util/text.h"

namespace zorvane::processing {

std::expected<std::string, std::string> read_chosen_file(const platform::PathGrants* grants,
                                                         std::string_view path) {
    // For failures after the NUL test only: it puts the path into the message unescaped.
    const auto cannot_read = [&](std::string_view reason) {
        return std::unexpected("Could not read " + std::string(path) + ": " + std::string(reason));
    };
    // Refused rather than read up to the NUL, which would be another file than the one named.
    if (util::path_holds_nul(path)) {
        return std::unexpected("Could not read " + util::escape_control_chars(path) + ": " +
                               std::string(util::path_holds_nul_message));
    }
    // Opened once, beneath what the user chose, and read from that descriptor. Not
    // blocking: a FIFO is refused by its type rather than waited on.
    auto file = platform::open_chosen_path(grants, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) {
        return cannot_read(file.error().message());
    }
    // The limit goes into the read and again into the reason, so the message names the bound that
    // was applied.
    auto bytes = util::read_regular_descriptor(file->get(), preview_file_limit);
    if (!bytes) {
        return cannot_read(bytes.error().reason(preview_file_limit));
    }
    return std::move(*bytes);
}

std::expected<ChosenFile, std::string> read_chosen_file_argument(
    const platform::PathGrants* grants, const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::optional<std::string>,
                                                 std::optional<std::string>,
                                                 std::optional<std::string>>(
        call, "path", "filename", "dataBase64");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto& [path, filename, data_base64] = *arguments;
    // A path wins: when it is present, filename and dataBase64 are ignored.
    if (path) {
        auto bytes = read_chosen_file(grants, *path);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        // The path is moved out only now, after the read that needed it.
        return ChosenFile{std::move(*path), std::move(*bytes)};
    }
    // A browser on serve has no path to give: it hands the chosen file's bytes and name.
    if (!filename || !data_base64) {
        return std::unexpected(records::argument_message(
            call.command, "path", records::missing_key_reason(call.command, "path")));
    }
    const std::string name = chosen_file_name(*filename);
    // Estimates the decoded size before any decoding. Padding can add up to 2 bytes to the
    // estimate, hence the allowance: a file of exactly 26214400 bytes takes 34952536 characters,
    // which gives 26214402 and passes.
    if (data_base64->size() / 4 * 3 > preview_file_limit + 2) {
        return std::unexpected("Could not read " + name + ": the file is larger than " +
                               std::to_string(preview_file_limit) + " bytes");
    }
    auto bytes = util::decode_base64(*data_base64);
    if (!bytes) {
        return std::unexpected("Could not read " + name + ": " + bytes.error());
    }
    // The exact test: a file of 26214401 bytes also gets through the estimate and is stopped here.
    if (bytes->size() > preview_file_limit) {
        return std::unexpected("Could not read " + name + ": the file is larger than " +
                               std::to_string(preview_file_limit) + " bytes");
    }
    return ChosenFile{name, std::move(*bytes)};
}

std::string chosen_file_name(std::string_view path) {
    const auto last = util::last_path_component(path);
    return last ? util::replace_invalid_utf8(*last) : std::string();
}

}  // namespace zorvane::processing
