// Reading a file the user chose for a preview command. From the page, only a path the user
// chose in this run (a dialog or a drop) is read; the command line is the user's own hand.
// Only a regular file is read (a FIFO would hang the command, a device would never end),
// and at most preview_file_limit bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/command_kit/command_call.h"
#include "src/platform/path_grants.h"

namespace zorvane::processing {

inline constexpr std::uint64_t preview_file_limit = 26'214'400;

// The file's bytes, or "Could not read {path}: {reason}" with the path as given.
[[nodiscard]] std::expected<std::string, std::string> read_chosen_file(
    const platform::PathGrants* grants, std::string_view path);

struct ChosenFile {
    std::string path;  // as the caller gave it
    std::string bytes;
};

// The file of a preview command: the argument "path" and the file it names, read as
// read_chosen_file reads it; or, without a path, the arguments "filename" and "dataBase64"
// (a browser's chosen or dropped file), at most preview_file_limit bytes, the path then
// being the name's last component. An ill-typed argument fails as every command's do.
[[nodiscard]] std::expected<ChosenFile, std::string> read_chosen_file_argument(
    const platform::PathGrants* grants, const command_kit::CommandCall& call);

// The path's last component as text (ill-formed UTF-8 replaced), empty when it has none.
[[nodiscard]] std::string chosen_file_name(std::string_view path);

}  // namespace zorvane::processing
