/*
 * Builds the JSON schema for the model's answer and checks a reply against the part of it that
 * later code depends on. A reply body goes through read_chat_completion, the first choice's
 * content through read_extraction_payload, and the payload's fields through fields_fault; the
 * first stage that fails ends the check with a permanent error. The two key tables drive the field
 * check, while llm_output_schema spells out the same names by hand, so a renamed or added key has
 * to be changed in both places. Nothing is kept between calls.
 */
#include "src/processing/extraction_output.h"

#include <array>
#include <utility>

#include "records/json_text.h"
#include "records/reader_messages.h"
#include "src/processing/completion_reply.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

using Json = nlohmann::json;

// Counted in characters, so an excerpt of multi-byte text takes more than 200 bytes.
constexpr std::size_t quoted_excerpt_chars = 200;

// Since closed_object's callers list every key as required, null is how the model says that a
// value was not found.
[[nodiscard]] Json nullable(std::string_view type) { return Json::array({type, "null"}); }

// Takes Json rather than a string so that it accepts both a single type name and the list made by
// nullable.
[[nodiscard]] Json typed(Json type) { return Json{{"type", std::move(type)}}; }

// No key beyond properties is allowed, so a name in required that is absent from properties would
// leave a schema no answer can meet.
[[nodiscard]] Json closed_object(Json properties, Json required) {
    return Json{{"type", "object"},
                {"additionalProperties", false},
                {"properties", std::move(properties)},
                {"required", std::move(required)}};
}

// What later code reads from an extraction's "fields": texts, numbers, the tax lines and
// the codes. A value of another kind would be misread there, so it is refused here; a
// key that is missing or null reads as "not found" and passes, and so does any key not
// listed (a model may add its own).
enum class Shape { text, number };

// Keys are checked in this order, so with several faults the reported one is the first in this
// table, whatever the order in the reply.
constexpr std::array<std::pair<std::string_view, Shape>, 11> scalar_fields{{
    {"vendorName", Shape::text},
    {"vendorGstin", Shape::text},
    {"documentNumber", Shape::text},
    {"documentDate", Shape::text},
    {"dueDate", Shape::text},
    {"currency", Shape::text},
    {"subtotal", Shape::number},
    {"taxAmount", Shape::number},
    {"totalAmount", Shape::number},
    {"periodFrom", Shape::text},
    {"periodTo", Shape::text},
}};

constexpr std::array<std::pair<std::string_view, Shape>, 3> tax_line_fields{{
    {"head", Shape::text},
    {"rate", Shape::number},
    {"amount", Shape::number},
}};

// Only the JSON kind counts: an amount sent as "1200" in quotes is refused, while any string
// passes as a date, even an empty one.
[[nodiscard]] std::optional<std::string> shape_fault(const Json& value, Shape shape,
                                                     const std::string& path) {
    if (value.is_null() || (shape == Shape::text ? value.is_string() : value.is_number())) {
        return std::nullopt;
    }
    return path + ": " +
           records::wrong_kind_reason(value, shape == Shape::text ? "a string or null"
                                                                  : "a number or null");
}

// Walks the table and not the object, which is why unlisted keys go unnoticed. Callers make sure
// that the value is an object first, so that a wrong kind gets its own message instead of passing
// as an object without keys.
template <std::size_t N>
[[nodiscard]] std::optional<std::string> object_fault(
    const Json& object, const std::array<std::pair<std::string_view, Shape>, N>& keys,
    const std::string& path) {
    for (const auto& [key, shape] : keys) {
        const auto found = object.find(key);
        if (found == object.end()) {
            continue;
        }
        if (auto fault = shape_fault(*found, shape, path + "." + std::string(key))) {
            return fault;
        }
    }
    return std::nullopt;
}

// Answers the first fault found, in the order scalars, tax lines, codes, or nullopt when the
// shapes are fine.
[[nodiscard]] std::optional<std::string> fields_fault(const Json& fields) {
    if (fields.is_null()) {
        return std::nullopt;
    }
    if (!fields.is_object()) {
        return "fields: " + records::wrong_kind_reason(fields, "an object or null");
    }
    if (auto fault = object_fault(fields, scalar_fields, "fields")) {
        return fault;
    }
    // The schema asks for an array here, but a missing or null list is accepted as "not found".
    if (const auto lines = fields.find("taxBreakup"); lines != fields.end() && !lines->is_null()) {
        if (!lines->is_array()) {
            return "fields.taxBreakup: " + records::wrong_kind_reason(*lines, "an array or null");
        }
        for (std::size_t index = 0; index < lines->size(); ++index) {
            const Json& line = (*lines)[index];
            const std::string path = "fields.taxBreakup[" + std::to_string(index) + "]";
            // Null is allowed for the whole list but not for an entry: [null] fails at
            // fields.taxBreakup[0].
            if (!line.is_object()) {
                return path + ": " + records::wrong_kind_reason(line, "an object");
            }
            if (auto fault = object_fault(line, tax_line_fields, path)) {
                return fault;
            }
        }
    }
    if (const auto codes = fields.find("hsnOrSac"); codes != fields.end() && !codes->is_null()) {
        if (!codes->is_array()) {
            return "fields.hsnOrSac: " + records::wrong_kind_reason(*codes, "an array or null");
        }
        for (std::size_t index = 0; index < codes->size(); ++index) {
            // As with the tax lines, a null entry is a fault: a string followed by null fails at
            // fields.hsnOrSac[1].
            if (!(*codes)[index].is_string()) {
                return "fields.hsnOrSac[" + std::to_string(index) +
                       "]: " + records::wrong_kind_reason((*codes)[index], "a string");
            }
        }
    }
    return std::nullopt;
}

// Sets the mark explicitly because ExtractionError defaults to a temporary failure, which callers
// may retry.
[[nodiscard]] ExtractionError permanent_failure(std::string message) {
    return ExtractionError{std::move(message), true};
}

// Quotes the model's content, not the whole reply body, so the excerpt shows the text that broke
// the rule.
[[nodiscard]] ExtractionError schema_failure(std::string_view reason, std::string_view content) {
    return permanent_failure("Model output failed schema validation: " + std::string(reason) +
                             " (" + truncate_with_ellipsis(content, quoted_excerpt_chars) + ")");
}

}  // namespace

Json llm_output_schema() {
    const Json text = typed(nullable("string"));
    const Json number = typed(nullable("number"));
    Json doc_type = typed(nullable("string"));
    // A value must satisfy both "type" and "enum", so null has to be listed here as well as in the
    // type.
    doc_type["enum"] = Json::array({"invoice", "receipt", "bank_statement",
                                    "credit_card_statement", "challan", "acknowledgement",
                                    "agreement", "kyc", "other", "unknown", nullptr});
    Json tax_line = closed_object(Json{{"head", text}, {"rate", number}, {"amount", number}},
                                  Json::array({"head", "rate", "amount"}));
    Json tax_breakup = typed("array");
    tax_breakup["items"] = std::move(tax_line);
    Json codes = typed("array");
    codes["items"] = typed("string");
    Json fields = closed_object(
        Json{{"vendorName", text},
             {"vendorGstin", text},
             {"documentNumber", text},
             {"documentDate", text},
             {"dueDate", text},
             {"currency", text},
             {"subtotal", number},
             {"taxAmount", number},
             {"totalAmount", number},
             {"taxBreakup", std::move(tax_breakup)},
             {"hsnOrSac", std::move(codes)},
             {"periodFrom", text},
             {"periodTo", text}},
        Json::array({"vendorName", "vendorGstin", "documentNumber", "documentDate", "dueDate",
                     "currency", "subtotal", "taxAmount", "totalAmount", "taxBreakup",
                     "hsnOrSac", "periodFrom", "periodTo"}));
    return closed_object(Json{{"docType", std::move(doc_type)},
                              {"fullText", text},
                              {"pageCount", typed(nullable("integer"))},
                              {"confidence", number},
                              {"fields", std::move(fields)}},
                         Json::array({"docType", "fullText", "pageCount", "confidence", "fields"}));
}

std::expected<ExtractionResult, ExtractionError> llm_validate_output(std::string_view body) {
    auto completion = read_chat_completion(body);
    if (!completion) {
        return std::unexpected(permanent_failure(
            "Invalid model response JSON: " + completion.error() + " (" +
            truncate_with_ellipsis(body, quoted_excerpt_chars) + ")"));
    }
    // The emptiness test must come first, as front() on an empty list is undefined. Only missing
    // content stops here; a present but empty string goes on to read_extraction_payload.
    if (completion->choices.empty() || !completion->choices.front().message.content) {
        return std::unexpected(permanent_failure("Model returned empty content"));
    }
    // Refers into completion, which must therefore stay alive and unmoved until the last error
    // message is built.
    const std::string& content = *completion->choices.front().message.content;
    auto payload = read_extraction_payload(content);
    if (!payload) {
        return std::unexpected(schema_failure(payload.error(), content));
    }
    // Runs before anything is moved out of the payload, so a result is built only from fields that
    // passed.
    if (auto fault = fields_fault(payload->fields)) {
        return std::unexpected(schema_failure(*fault, content));
    }
    ExtractionResult result;
    result.doc_type = std::move(payload->doc_type);
    // Missing text becomes an empty string, whereas page count and confidence stay optional, so a
    // caller can still tell an absent number from zero.
    result.full_text = payload->full_text.value_or(std::string());
    result.page_count = payload->page_count;
    result.confidence = payload->confidence;
    result.fields_json = records::json_text(payload->fields);
    return result;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
    std::string cut = util::take_chars(text, max_chars);
    // The cut is a prefix, so fewer bytes means that something was dropped. With a limit of 200, a
    // text of 200 characters comes back unchanged and one of 201 becomes 200 plus the ellipsis,
    // one character over the limit.
    if (cut.size() < text.size()) {
        cut += "\u2026";
    }
    return cut;
}

}  // namespace zorvane::processing
