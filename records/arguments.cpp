#include "records/arguments.h"

#include <cstddef>

namespace zorvane::records {
namespace {

// Whether containers nest deeper than the limit, counting brackets outside strings. The
// parser builds nothing from the text before this scan has passed it.
bool nests_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char character : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                in_string = false;
            }
            continue;
        }
        switch (character) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > max_json_depth) {
                    return true;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_arguments(std::string_view text) {
    if (nests_too_deep(text)) {
        return std::unexpected(std::string("the arguments are nested deeper than 128 levels"));
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return std::unexpected(std::string("the arguments are not valid JSON"));
    }
    return parsed;
}

}  // namespace zorvane::records
