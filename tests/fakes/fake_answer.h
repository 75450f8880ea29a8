// What the TallyPrime gateway double sends back for one request, and the byte forms it can
// put a text in. These encoders are written apart from the program's own codec on purpose:
// a fault in one cannot hide the same fault in the other.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::fakes {

enum class AnswerEncoding {
    Utf16Le,
    Utf16LeWithMark,
    Utf16Be,
    Utf16BeWithMark,
    Utf8,
    Utf8WithMark,
};

// Ways to break an answer on purpose.
enum class AnswerBreakage {
    None,
    // Close the connection after reading the request, sending nothing.
    CloseWithoutAnswer,
    // Send the status line and part of a header line, then close.
    CloseInHeaders,
    // Announce a Content-Length larger than the body that is sent, then close.
    ShortBody,
};

struct FakeAnswer {
    int status = 200;
    // The body exactly as it goes on the wire.
    std::string body;
    // Extra header lines after the standard ones (Content-Length, Content-Type, Connection).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type = "text/xml; charset=utf-16";
    // Wait this long after the request has been read before answering.
    std::chrono::milliseconds delay{0};
    AnswerBreakage breakage = AnswerBreakage::None;
    // When set, the body is `body` repeated (the last copy cut) to exactly this many bytes,
    // streamed without holding it whole: for answers of hundreds of megabytes.
    std::optional<std::uint64_t> generated_size;

    // The text in the given encoding.
    [[nodiscard]] static FakeAnswer text(std::string_view utf8, int status = 200,
                                         AnswerEncoding encoding = AnswerEncoding::Utf16Le);
    // Bytes sent unchanged: odd counts, lone surrogates, invalid UTF-8.
    [[nodiscard]] static FakeAnswer raw(std::string bytes, int status = 200);
    [[nodiscard]] static FakeAnswer broken(AnswerBreakage breakage);
};

// The UTF-8 text in the given encoding (with its byte-order mark when the encoding has one).
[[nodiscard]] std::string encode_answer_text(std::string_view utf8, AnswerEncoding encoding);

// Decodes a request body sent as UTF-16: a leading FF FE or FE FF picks the byte order and
// is dropped, otherwise little-endian. Nothing for an odd count or a lone surrogate.
[[nodiscard]] std::optional<std::string> decode_request_text(std::string_view bytes);

}  // namespace zorvane::fakes
