/*
 * Turns a document, given as text or as file bytes, into one model request and the reply into
 * validated fields. The two entry points only build content parts; a shared sender checks the
 * origin, creates the HTTP client, writes the body, sends it and sorts failures into permanent and
 * temporary. The body is written straight into one reserved string, so a large file is not first
 * copied into a JSON tree. Nothing is kept between calls or retried here: the flag on the error
 * tells the caller whether another try makes sense.
 */
#include "src/processing/extraction_client.h"

#include <utility>

#include "records/json_writer.h"
#include "src/auth/platform_origin.h"
#include "src/platform/http_client.h"
#include "src/processing/model_request.h"
#include "src/util/base64.h"
#include "src/util/memory_pages.h"
#include "src/util/text.h"

namespace zorvane::processing {
namespace {

// The field names and the rules on null and empty arrays describe the reply whose schema goes out
// in the same request, so this text and that schema have to change together.
constexpr std::string_view system_message =
    "You extract structured data from business documents (invoices, receipts, bank "
    "statements, challans, acknowledgements, agreements, KYC).\n"
    "Return null for any scalar field you cannot read confidently \u2014 never guess amounts, "
    "dates, or GSTINs.\n"
    "For taxBreakup and hsnOrSac, return an empty array when nothing is present.\n"
    "documentDate, dueDate, periodFrom, and periodTo must be YYYYMMDD when present.\n"
    "dueDate is the payment due date only when it is printed on the invoice; otherwise null.\n"
    "documentNumber is the number the issuer gave this document (labelled Invoice No., Tax "
    "Invoice No., Bill No., or printed under the document title). Never use a bill of lading, "
    "booking, order, customer, IRN, or other reference number.\n"
    "fullText should contain the readable text of the document.";

constexpr std::size_t error_body_chars = platform::quoted_body_characters;

// Writes only the key and its colon; braces and commas are left to the caller.
void append_key(std::string& out, std::string_view key) {
    records::append_json_string(out, key);
    out += ':';
}

// Writes a quoted data URL: the three bytes "Man" as image/png end in ";base64,TWFu". The encoded
// bytes need no escaping, because the base64 alphabet has no quote or backslash.
void append_data_address(std::string& out, std::string_view media_type, std::string_view bytes) {
    out += '"';
    out += "data:";
    // The media type is the caller's text; written escaped like any other.
    std::string escaped;
    records::append_json_string(escaped, media_type);
    // The escaped form comes with its own quotes, which would break the string already open here.
    // Starting at 1 and taking two fewer characters drops them: 11 characters with quotes give 9.
    out.append(escaped, 1, escaped.size() - 2);
    out += ";base64,";
    util::append_base64(out, bytes);
    out += '"';
}

// Each kind reads only its own fields: text alone, media type and bytes, or bytes and file name. A
// file part is always labelled as PDF, whatever its media type field holds.
void append_part(std::string& out, const ContentPart& part) {
    switch (part.kind) {
        case ContentPart::Kind::text:
            out += '{';
            append_key(out, "text");
            records::append_json_string(out, part.text);
            out += ',';
            append_key(out, "type");
            records::append_json_string(out, "text");
            out += '}';
            return;
        case ContentPart::Kind::image:
            out += '{';
            append_key(out, "image_url");
            out += '{';
            append_key(out, "url");
            append_data_address(out, part.media_type, part.bytes);
            out += "},";
            append_key(out, "type");
            records::append_json_string(out, "image_url");
            out += '}';
            return;
        case ContentPart::Kind::file:
            out += '{';
            append_key(out, "file");
            out += '{';
            append_key(out, "file_data");
            append_data_address(out, "application/pdf", part.bytes);
            out += ',';
            append_key(out, "filename");
            records::append_json_string(out, part.filename);
            out += "},";
            append_key(out, "type");
            records::append_json_string(out, "file");
            out += '}';
            return;
    }
}

// An estimate that spares the string repeated growth; a body that turns out longer still works.
// The base64 term rounds up to whole groups: 10 bytes give (10 + 2) / 3 * 4 = 16 characters.
[[nodiscard]] std::size_t expected_body_size(const UserContent& content) {
    // A flat allowance for what does not depend on the document, such as the system message and
    // the schema.
    std::size_t size = 16 * 1024;
    for (const ContentPart& part : content) {
        // Escapes rarely more than double a text; the encoded bytes grow by a third.
        size += part.text.size() * 2 + part.filename.size() * 2 + part.media_type.size() * 2 +
                (part.bytes.size() + 2) / 3 * 4 + 128;
    }
    return size;
}

[[nodiscard]] ExtractionError failure(std::string message, bool permanent) {
    return ExtractionError{std::move(message), permanent};
}

}  // namespace

std::string_view extraction_system_message() { return system_message; }

// Keys are written in alphabetical order at each level, which is also how nlohmann::json orders an
// object by default. Keep to that when adding a member, so the hand-written parts match the values
// it writes.
std::string extraction_request_body(const UserContent& content,
                                    const std::optional<nlohmann::json>& metadata) {
    std::string out;
    out.reserve(expected_body_size(content));
    // Must follow the reserve, since the hint applies to that allocation; growing past it later
    // would move the text to other memory.
    util::prefer_huge_pages(out.data(), out.capacity());
    out += '{';
    append_key(out, "messages");
    out += "[{";
    append_key(out, "content");
    records::append_json_string(out, system_message);
    out += ',';
    append_key(out, "role");
    records::append_json_string(out, "system");
    out += "},{";
    append_key(out, "content");
    out += '[';
    for (std::size_t index = 0; index < content.size(); ++index) {
        // The comma goes before each part but the first, so empty content still gives a valid
        // empty array.
        if (index > 0) {
            out += ',';
        }
        append_part(out, content[index]);
    }
    out += "],";
    append_key(out, "role");
    records::append_json_string(out, "user");
    out += "}],";
    // Without metadata the member is left out, not sent as null. Its comma is written inside the
    // branch, so the JSON stays valid either way.
    if (metadata) {
        append_key(out, "metadata");
        records::append_json_value(out, *metadata);
        out += ',';
    }
    append_key(out, "model");
    records::append_json_string(out, "sablewick");
    out += ',';
    append_key(out, "response_format");
    // Asks the model to keep to the schema; the reply is still checked by `llm_validate_output`.
    const nlohmann::json response_format{
        {"type", "json_schema"},
        {"json_schema",
         {{"name", "document_extraction"}, {"strict", true}, {"schema", llm_output_schema()}}}};
    records::append_json_value(out, response_format);
    out += ',';
    append_key(out, "temperature");
    out += '0';
    out += '}';
    return out;
}

std::expected<ExtractionResult, ExtractionError> send_extraction_request(
    const UserContent& content, std::string_view kind, const ExtractionRequestContext& context,
    const ExtractionClientSettings& settings) {
    // The token and the document travel only to the platform's own kind of origin.
    if (auto origin = auth::check_platform_origin(context.api_origin); !origin) {
        // Permanent, because the same origin would be refused again on a retry.
        return std::unexpected(failure("Model request failed: " + origin.error(), true));
    }
    auto client = platform::HttpClient::create({.timeout = settings.total_timeout,
                                                .connect_timeout = settings.connect_timeout,
                                                .max_body_bytes = settings.max_body_bytes});
    if (!client) {
        return std::unexpected(failure("HTTP client error: " + client.error(), true));
    }
    platform::HttpRequest request;
    request.method = "POST";
    request.url = llm_completions_url(context.api_origin, kind);
    request.headers = {{"Authorization", "Bearer " + context.access_token},
                       {"Content-Type", "application/json"}};
    request.body = extraction_request_body(
        content, build_llm_metadata(context.organization_id, context.document_id));

    auto response = client->send(request, settings.stop);
    if (!response) {
        const platform::HttpFailure& fault = response.error();
        // Here a reply had begun but could not be read to its end. Only one over the size limit is
        // permanent, as asking again would probably bring as much; other read failures may pass.
        if (fault.stage == platform::HttpFailureStage::body_unreadable) {
            return std::unexpected(
                failure("Failed to read model response: " + fault.message,
                        fault.cause == platform::HttpFailureCause::body_too_large));
        }
        // These three causes can clear up by themselves, so they leave the error open to a retry;
        // any other cause makes it permanent.
        const bool temporary = fault.cause == platform::HttpFailureCause::timed_out ||
                               fault.cause == platform::HttpFailureCause::could_not_connect ||
                               fault.cause == platform::HttpFailureCause::exchange_broke;
        return std::unexpected(failure("Model request failed: " + fault.message, !temporary));
    }
    const std::string body = platform::response_text(*response);
    const long status = response->status;
    // A 2xx status shows only that a reply came. Whether it holds usable fields is decided by the
    // validation, whose error is passed on unchanged.
    if (status >= 200 && status <= 299) {
        return llm_validate_output(body);
    }
    // Too many requests (429) and server errors may pass with time, so 503 is temporary. The rest,
    // such as 400, 401 or an unfollowed redirect, would fail the same way again and is permanent.
    const bool temporary = status == 429 || (status >= 500 && status <= 599);
    return std::unexpected(failure("Model HTTP " + std::to_string(status) + ": " +
                                       truncate_with_ellipsis(body, error_body_chars),
                                   !temporary));
}

std::expected<ExtractionResult, ExtractionError> extract_fields_from_text(
    const ExtractionRequestContext& context, std::string_view text, std::string_view filename,
    const ExtractionClientSettings& settings) {
    // No kind is set, so this relies on a new ContentPart being a text part, as does the prompt in
    // `extract_fields_from_file`.
    ContentPart prompt;
    prompt.text =
        "Extract structured fields from this document text. Tables may be markdown tables that "
        "keep the page layout.\nFilename: ";
    prompt.text.append(filename).append("\n\n---\n").append(text);
    return send_extraction_request({std::move(prompt)}, "text", context, settings);
}

std::expected<ExtractionResult, ExtractionError> extract_fields_from_file(
    const ExtractionRequestContext& context, std::string_view bytes, std::string_view media_type,
    std::string_view filename, const ExtractionClientSettings& settings) {
    // Either sign is enough: "scan.PDF" sent as application/octet-stream counts as a PDF, because
    // the name is lowercased before the comparison. Names under four characters cannot end in
    // ".pdf" and skip that work.
    const bool is_pdf = media_type == "application/pdf" ||
                        (util::count_chars(filename) >= 4 &&
                         util::to_lower_full(filename).ends_with(".pdf"));
    ContentPart prompt;
    ContentPart data;
    data.bytes = bytes;
    if (is_pdf) {
        prompt.text = "Extract structured fields from this PDF.\nFilename: ";
        data.kind = ContentPart::Kind::file;
        data.filename = std::string(filename);
    } else {
        // Whatever is not recognised as a PDF goes out as an image under the caller's media type,
        // so callers must pass only PDFs and images.
        prompt.text = "Extract structured fields from this image.\nFilename: ";
        data.kind = ContentPart::Kind::image;
        data.media_type = std::string(media_type);
    }
    prompt.text.append(filename);
    // The word "image" is used to build the request URL and covers PDFs too; it marks file input
    // as opposed to plain text. The prompt comes first, so the model reads the instruction and
    // file name before the data.
    return send_extraction_request({std::move(prompt), std::move(data)}, "image", context,
                                   settings);
}

}  // namespace zorvane::processing
