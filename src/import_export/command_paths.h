// The check the CSV commands make on the file path the page hands them before touching it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/platform/path_grants.h"

namespace zorvane::import_export {

// Nothing when the command may use `path` (checked as given), else its refusal, in this order:
// blank (`required` is the refusal), holding a NUL, or (from the page, where grants are set)
// not chosen by the user in this run.
[[nodiscard]] std::optional<std::string> command_path_refusal(const platform::PathGrants* grants,
                                                              std::string_view path,
                                                              std::string_view required);

}  // namespace zorvane::import_export
