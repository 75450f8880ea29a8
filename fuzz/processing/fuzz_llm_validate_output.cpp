// The check of the model's reply, which comes from outside: any bytes give an extraction
// or a permanent refusal, never a crash; the same bytes give the same answer; a success's
// fields are JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_require.h"
#include "src/processing/extraction_output.h"

using zorvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(bytes), size);
    const auto first = zorvane::processing::llm_validate_output(body);
    const auto second = zorvane::processing::llm_validate_output(body);
    require(first.has_value() == second.has_value());
    if (!first) {
        require(first.error().permanent);
        require(!first.error().message.empty());
        require(first.error().message == second.error().message);
        return 0;
    }
    require(first->fields_json == second->fields_json);
    require(first->full_text == second->full_text);
    require(nlohmann::json::accept(first->fields_json));
    return 0;
}
