// The records of the language-model proxy's reply: the chat completion with its choices
// and messages, and the extraction payload the model writes into the first choice's
// content. Read only, from text, keeping just what the extraction uses.
//
// Each record is a JSON object read by key (keys matched exactly; unknown keys skipped
// with their value; a key given twice refused) or, in its place, a JSON array of its
// values in field order with exactly as many elements as it has fields. A value of another
// kind is refused; null reads as absent where a field is optional. The text must be one
// JSON value with only white space around it. Every refusal says what was found and what
// was expected (records' reasons: "invalid type: string \"x\", expected struct Choice",
// "invalid length 4, expected struct ExtractionPayload with 5 elements", "duplicate field
// `docType`", "missing field `fields`") and ends with " at line {} column {}" where
// reading stopped. Nesting is capped (records::max_json_depth). Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::processing {

struct Message {
    // Absent when the key is missing or null.
    std::optional<std::string> content;
};

struct Choice {
    Message message;
};

struct ChatCompletion {
    std::vector<Choice> choices;
};

struct ExtractionPayload {
    std::optional<std::string> doc_type;
    std::optional<std::string> full_text;
    std::optional<std::uint32_t> page_count;
    std::optional<double> confidence;
    // Any JSON value, as it came (null when the model wrote null).
    nlohmann::json fields;
};

[[nodiscard]] std::expected<ChatCompletion, std::string> read_chat_completion(
    std::string_view text);

[[nodiscard]] std::expected<ExtractionPayload, std::string> read_extraction_payload(
    std::string_view text);

}  // namespace zorvane::processing
