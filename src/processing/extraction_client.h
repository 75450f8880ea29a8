// The language-model extraction client: sends one document (its text, an image, or a PDF
// file) to the platform's model proxy and answers the checked fields, or an error whose
// permanent mark says whether the same request can ever succeed. It keeps no state and
// never retries; the caller decides.
//
// Where the token and the document may go: only to an https origin, or plain http on
// this machine (check_platform_origin). TLS is verified, no proxy is taken from the
// environment, redirects are never followed (a 3xx answer is a permanent failure), and
// the answer's body is read up to a cap. The access token appears in no message.
//
// Every call blocks its thread for at most the total time limit; any thread may call.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/processing/extraction_output.h"

namespace zorvane::processing {

struct ExtractionRequestContext {
    std::string api_origin;
    std::string access_token;
    std::optional<std::string> organization_id;
    std::optional<std::string> document_id;
};

// The limits of one request. Tests shorten them.
struct ExtractionClientSettings {
    std::chrono::milliseconds connect_timeout{30'000};
    // Connecting, sending, waiting and reading the whole answer.
    std::chrono::milliseconds total_timeout{180'000};
    // An answer's body longer than this fails the request permanently.
    std::size_t max_body_bytes = 64u << 20;
    // A stop request abandons the request (the document worker when the program ends).
    std::stop_token stop;
};

// One element of the user's message: a text, an image or a PDF file. The bytes of an
// image or file are only referred to; they are encoded straight into the request body.
struct ContentPart {
    enum class Kind { text, image, file };
    Kind kind = Kind::text;
    // The prompt of a text part.
    std::string text;
    // The media type of an image part's data address.
    std::string media_type;
    // The name of a file part.
    std::string filename;
    std::string_view bytes;
};

using UserContent = std::vector<ContentPart>;

// The system message every request carries (seven lines, 774 bytes).
[[nodiscard]] std::string_view extraction_system_message();

// The request body: members of every object in ascending key order, no white space, the
// "metadata" member only when there is metadata.
[[nodiscard]] std::string extraction_request_body(const UserContent& content,
                                                  const std::optional<nlohmann::json>& metadata);

// One POST of the content to the proxy ("text" or "image" kind), answered as
// llm_validate_output reads a 2xx reply. Failures:
//   "HTTP client error: ..."              permanent
//   "Model request failed: ..."           temporary for a time-out, a failed connection or a
//                                         broken exchange; permanent otherwise (a bad origin)
//   "Failed to read model response: ..."  temporary; permanent when the body passes the cap
//   "Model HTTP {status}: {body, 300 characters}"  temporary for 429 and 5xx, else permanent
[[nodiscard]] std::expected<ExtractionResult, ExtractionError> send_extraction_request(
    const UserContent& content, std::string_view kind, const ExtractionRequestContext& context,
    const ExtractionClientSettings& settings = {});

// The document's text with the filename, as a "text" request.
[[nodiscard]] std::expected<ExtractionResult, ExtractionError> extract_fields_from_text(
    const ExtractionRequestContext& context, std::string_view text, std::string_view filename,
    const ExtractionClientSettings& settings = {});

// The whole file as an "image" request: a PDF file part when the media type is exactly
// "application/pdf" or the name ends in ".pdf" (any case), an image part otherwise.
[[nodiscard]] std::expected<ExtractionResult, ExtractionError> extract_fields_from_file(
    const ExtractionRequestContext& context, std::string_view bytes, std::string_view media_type,
    std::string_view filename, const ExtractionClientSettings& settings = {});

}  // namespace zorvane::processing
