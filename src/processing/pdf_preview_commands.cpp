/*
 * Answers two commands on a file the user chose, each reading the file first and returning the
 * read error unchanged. One hands the bytes to the local PDF readers and encodes their record. The
 * other needs a data folder and then an access token before it sends the bytes to the extraction
 * service, and returns at the first stage that fails. Unreadable field JSON is the exception: it
 * leaves `fields` null and the reply still succeeds.
 */
#include "src/processing/pdf_preview_commands.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/arguments.h"
#include "records/json_text.h"
#include "records/record_table.h"
#include "records/reply_encoders.h"
#include "src/auth/session_tokens.h"
#include "src/processing/chosen_file.h"
#include "src/processing/extraction_client.h"
#include "src/processing/pdf_preview.h"

namespace zorvane::processing {
namespace {

// The reply of the vision command. `doc_type` and `confidence` are optional because the extraction
// may give neither; `fields` is a JSON value of whatever shape the model's text parsed to.
struct VisionOcrResult {
    std::string filename;
    std::optional<std::string> doc_type;
    std::string full_text;
    nlohmann::json fields;
    std::optional<double> confidence;
    std::uint64_t ms = 0;

    static const auto& record_table() {
        static const auto table = records::table(
            "VisionOcrResult", records::key("filename", &VisionOcrResult::filename),
            records::key("docType", &VisionOcrResult::doc_type),
            records::key("fullText", &VisionOcrResult::full_text),
            records::key("fields", &VisionOcrResult::fields),
            records::key("confidence", &VisionOcrResult::confidence),
            records::key("ms", &VisionOcrResult::ms));
        return table;
    }
};

}  // namespace

command_kit::CommandReply pdf_parse_preview_command(ProcessingParts parts,
                                                    const command_kit::CommandCall& call) {
    auto file = read_chosen_file_argument(parts.grants, call);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // A reader that fails does not fail the command: its error travels inside the encoded preview.
    return records::encode_reply(
        run_pdf_preview_parsers(parts.pdf_helper, chosen_file_name(file->path), file->bytes));
}

command_kit::CommandReply pdf_vision_ocr_command(ProcessingParts parts,
                                                 const command_kit::CommandCall& call) {
    // The file is read before any token is asked for: a path that cannot be read must not
    // cost a refresh.
    auto file = read_chosen_file_argument(parts.grants, call);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // A reference into `file`, which therefore has to outlive the extraction call.
    const std::string& bytes = file->bytes;
    const std::string filename = chosen_file_name(file->path);
    // Has to come before the token request, which dereferences `folders` for the data path.
    if (!parts.folders) {
        return std::unexpected(
            std::string("Sign in to use the vision model (the application data folder is not known)."));
    }
    auto token = auth::fresh_access_token(auth::SessionAccess{parts.auth, parts.folders->data});
    if (!token) {
        return std::unexpected("Sign in to use the vision model (" + token.error() + ").");
    }
    // Started after the token is in hand, so `ms` leaves out any refresh but includes the request
    // and the parsing of its fields.
    const auto started = std::chrono::steady_clock::now();
    // The token's strings are moved out here, so `token` must not be read after this. No
    // organisation or document is named, as the file belongs to no stored document.
    ExtractionRequestContext request{.api_origin = std::move(token->api_origin),
                                     .access_token = std::move(token->access_token),
                                     .organization_id = std::nullopt,
                                     .document_id = std::nullopt};
    // Always the PDF form, whatever the file holds or is called.
    auto extracted = extract_fields_from_file(request, bytes, "application/pdf", filename,
                                              parts.extraction_client);
    if (!extracted) {
        return std::unexpected("Vision model: " + extracted.error().message);
    }
    // The depth-limited reader, as for every JSON text that comes in from outside.
    auto fields = records::parse_json_text_within_depth(extracted->fields_json);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // When the fields did not parse, a default `json`, which is null, takes their place, so the
    // recognised text still reaches the user.
    return records::encode_reply(VisionOcrResult{
        .filename = filename,
        .doc_type = std::move(extracted->doc_type),
        .full_text = std::move(extracted->full_text),
        .fields = fields ? std::move(*fields) : nlohmann::json(),
        .confidence = extracted->confidence,
        .ms = static_cast<std::uint64_t>(elapsed.count())});
}

}  // namespace zorvane::processing
