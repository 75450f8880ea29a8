// Free JSON held as text: task details and resolutions, event data, extraction results.
// The text is parsed into a JSON value whose objects keep their keys in ascending byte
// order, so a value written back out has its keys in that order. Pure functions; any
// thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::records {

// One JSON value of any kind, white space around it allowed and nothing else after it,
// nested at most max_json_depth levels (as every JSON text that comes in). On failure, the reader's description of the fault, such as "parse error at line 1,
// column 3: syntax error while parsing value - invalid literal; last read: 'no'".
[[nodiscard]] std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text);

// Stored JSON text as a value; text that does not parse, or nests deeper than
// max_json_depth, reads as JSON null.
[[nodiscard]] nlohmann::json stored_json_or_null(std::string_view text);

// The value as compact JSON text in the writer's notation (append_json_value).
[[nodiscard]] std::string json_text(const nlohmann::json& value);

}  // namespace zorvane::records
