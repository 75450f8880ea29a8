/*
 * Builds an error's display text from the fixed prefix of its kind and its message.
 */
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

std::string_view tally_error_prefix(TallySdkErrorKind kind) {
    switch (kind) {
        case TallySdkErrorKind::Validation:
            return "Validation error: ";
        case TallySdkErrorKind::Http:
            return "HTTP error: ";
        case TallySdkErrorKind::Connection:
            return "Connection error: ";
        case TallySdkErrorKind::Xml:
            return "XML error: ";
        case TallySdkErrorKind::Unexpected:
            return "Unexpected error: ";
        case TallySdkErrorKind::Refused:
            return "";
    }
    // Reached just for a value that is none of the enumerators, such as one made by a cast. With
    // no default label, compilers can warn when a new kind has no case.
    return "Unexpected error: ";
}

std::string describe_tally_error(const TallySdkError& error) {
    return std::string(tally_error_prefix(error.kind)) + error.message;
}

}  // namespace zorvane::tally_client
