// Small helpers for the doubles' own tests: a request as the double records it, and an
// answer's text read back from its UTF-16 bytes.
#pragma once

#include <string>
#include <utility>

#include "tests/fakes/fake_company_model.h"

namespace zorvane::fakes {

inline RecordedRequest request_of(std::string text) {
    RecordedRequest request;
    request.text = std::move(text);
    return request;
}

inline std::string answer_text(const FakeAnswer& answer) {
    return decode_request_text(answer.body).value_or("<not UTF-16>");
}

}  // namespace zorvane::fakes
