/*
 * Turns a path into either nothing or the text of its refusal; the first failing check decides, so
 * a blank path is answered with `required` even when it was not granted either, and null `grants`
 * skips the last check.
 */
#include "src/import_export/command_paths.h"

#include "src/util/paths.h"
#include "src/util/text.h"

namespace zorvane::import_export {

std::optional<std::string> command_path_refusal(const platform::PathGrants* grants,
                                                std::string_view path, std::string_view required) {
    if (util::trim_unicode_whitespace(path).empty()) {
        return std::string(required);
    }
    if (util::path_holds_nul(path)) {
        return std::string(util::path_holds_nul_message);
    }
    if (grants != nullptr && !grants->is_granted(path)) {
        return std::string(platform::path_not_granted_message);
    }
    return std::nullopt;
}

}  // namespace zorvane::import_export
