// The TallyPrime client's error: a kind and a message. The display text is the kind's
// fixed prefix followed by the message; it is what the rest of the program shows, logs
// and compares, so the prefixes never change.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zorvane::tally_client {

enum class TallySdkErrorKind {
    // Invalid input found before anything is sent.
    Validation,
    // An answer with a status outside 200-299, or a body that cannot be read.
    Http,
    // No answer after every attempt, or no attempt allowed.
    Connection,
    // Failure while writing a request.
    Xml,
    // The HTTP client cannot be built, or the answer's bytes are not valid text.
    Unexpected,
    // TallyPrime answered, but refused the request (its own words, or that the company is
    // not open) or answered without the structure the request asked for. No prefix: the
    // message is the whole display text.
    Refused,
};

struct TallySdkError {
    TallySdkErrorKind kind;
    std::string message;

    static TallySdkError validation(std::string message) { return {TallySdkErrorKind::Validation, std::move(message)}; }
    static TallySdkError http(std::string message) { return {TallySdkErrorKind::Http, std::move(message)}; }
    static TallySdkError connection(std::string message) { return {TallySdkErrorKind::Connection, std::move(message)}; }
    static TallySdkError xml(std::string message) { return {TallySdkErrorKind::Xml, std::move(message)}; }
    static TallySdkError unexpected(std::string message) { return {TallySdkErrorKind::Unexpected, std::move(message)}; }
    static TallySdkError refused(std::string message) { return {TallySdkErrorKind::Refused, std::move(message)}; }

    friend bool operator==(const TallySdkError&, const TallySdkError&) = default;
};

// "Validation error: ", "HTTP error: ", "Connection error: ", "XML error: ", "Unexpected error: ";
// none for a refusal.
[[nodiscard]] std::string_view tally_error_prefix(TallySdkErrorKind kind);

// The prefix of the error's kind followed directly by its message.
[[nodiscard]] std::string describe_tally_error(const TallySdkError& error);

}  // namespace zorvane::tally_client
