/*
 * Turns free JSON text into nlohmann values and back: both parsing functions put the text through
 * the depth-bounded parse, and writing goes through append_json_value.
 */
#include "records/json_text.h"

#include "records/arguments.h"
#include "records/json_writer.h"

namespace zorvane::records {

std::expected<nlohmann::json, std::string> parse_json_text(std::string_view text) {
    // Only the nesting fault is reported from this first pass; other faults are left to the parse
    // below, whose exception supplies the description.
    if (auto bounded = parse_json_text_within_depth(text);
        !bounded && bounded.error() == JsonTextFault::too_deep) {
        return std::unexpected("nested deeper than " + std::to_string(max_json_depth) + " levels");
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // The reader's messages start with its own tag ("[json.exception.parse_error.101] "),
        // which means nothing to the user.
        std::string_view description = error.what();
        if (description.starts_with('[')) {
            // A message without a closing "] " is kept whole, so the description is not lost.
            if (const auto end = description.find("] "); end != std::string_view::npos) {
                description.remove_prefix(end + 2);
            }
        }
        return std::unexpected(std::string(description));
    }
}

nlohmann::json stored_json_or_null(std::string_view text) {
    auto parsed = parse_json_text_within_depth(text);
    return parsed ? std::move(*parsed) : nlohmann::json(nullptr);
}

std::string json_text(const nlohmann::json& value) {
    std::string text;
    append_json_value(text, value);
    return text;
}

}  // namespace zorvane::records
