/*
 * Turns JSON text into a value in two passes, a flat scan of the brackets and then the parser, and
 * reports refusals as values. The scan judges depth alone and leaves syntax to the parser, so a
 * text that is both too deep and malformed is reported as too deep.
 */
#include "records/arguments.h"

#include <cstddef>
#include <string>

namespace zorvane::records {
namespace {

// Whether containers nest deeper than the limit, counting brackets outside strings. The
// parser builds nothing from the text before this scan has passed it.
bool nests_too_deep(std::string_view text, std::size_t depth_limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char character : text) {
        if (in_string) {
            // An escape covers exactly one character: in "a\"[" the escaped quote does not end the
            // string, so the bracket after it is not counted.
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
                // With a limit of 2, "[[" passes and the third open bracket stops the scan.
                if (++depth > depth_limit) {
                    return true;
                }
                break;
            case ']':
            case '}':
                // Without this test a stray closing bracket would wrap the unsigned depth to a
                // huge value.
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

std::expected<nlohmann::json, JsonTextFault> parse_json_text_within_depth(std::string_view text,
                                                             std::size_t depth_limit) {
    if (nests_too_deep(text, depth_limit)) {
        return std::unexpected(JsonTextFault::too_deep);
    }
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return std::unexpected(JsonTextFault::not_json);
    }
    return parsed;
}

std::string arguments_fault_message(JsonTextFault fault) {
    return fault == JsonTextFault::too_deep ? "the arguments are nested deeper than " +
                                                  std::to_string(max_json_depth) + " levels"
                                            : std::string("the arguments are not valid JSON");
}

std::expected<nlohmann::json, std::string> parse_arguments(std::string_view text) {
    auto parsed = parse_json_text_within_depth(text);
    if (!parsed) {
        return std::unexpected(arguments_fault_message(parsed.error()));
    }
    return std::move(*parsed);
}

}  // namespace zorvane::records
