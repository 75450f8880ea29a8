// What the language model must answer and how its answer is checked before anything is
// shown or stored: the JSON schema the request carries (`llm_output_schema`), the check
// of a 2xx reply body (`llm_validate_output`), and the cut of quoted texts
// (`truncate_with_ellipsis`). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::processing {

// A checked extraction.
struct ExtractionResult {
    std::optional<std::string> doc_type;
    // Empty when the model gave none.
    std::string full_text;
    std::optional<std::uint32_t> page_count;
    std::optional<double> confidence;
    // The model's "fields" as compact JSON, keys in ascending byte order at every level.
    std::string fields_json;
};

// A failed extraction request. `permanent` when sending the same request again cannot
// succeed, so the caller must not retry.
struct ExtractionError {
    std::string message;
    bool permanent = false;
};

// The schema of the model's answer, built anew on each call (its objects keep their keys
// in ascending byte order, as the request is written).
[[nodiscard]] nlohmann::json llm_output_schema();

// Reads the whole body of a 2xx reply: the chat completion, the first choice's content,
// the extraction payload in it, and the shape of the values later code reads from
// "fields". Every failure is permanent:
//   "Invalid model response JSON: {reason} ({body, 200 characters})"
//   "Model returned empty content"
//   "Model output failed schema validation: {reason} ({content, 200 characters})"
// where the reason of a shape fault starts with its path ("fields.taxBreakup[0].rate: ...").
[[nodiscard]] std::expected<ExtractionResult, ExtractionError> llm_validate_output(
    std::string_view body);

// The first `max_chars` characters (Unicode scalar values, never a split character), with
// "…" appended when the text had more.
[[nodiscard]] std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

}  // namespace zorvane::processing
