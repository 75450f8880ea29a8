// Binding a list of texts to "IN (...)" a chunk at a time: the placeholders and the
// parameters of one chunk. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/pool_statements.h"

namespace zorvane::documents {

// One "?" per value, joined by "," without blanks: the inside of an "IN (...)" list.
[[nodiscard]] inline std::string question_marks(std::size_t count) {
    std::string marks;
    for (std::size_t index = 0; index < count; ++index) {
        marks += index == 0 ? "?" : ",?";
    }
    return marks;
}

// At most `most` of the texts from `start` on, as parameters (the texts must outlive the
// binding).
[[nodiscard]] inline Parameters bind_texts(const std::vector<std::string>& texts,
                                           std::size_t start, std::size_t most) {
    Parameters parameters;
    for (std::size_t index = start; index < texts.size() && index < start + most; ++index) {
        parameters.emplace_back(std::string_view(texts[index]));
    }
    return parameters;
}

}  // namespace zorvane::documents
