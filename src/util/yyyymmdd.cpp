/*
 * Trims the value, then tests length and digits, returning the trimmed view or a message built
 * from the untrimmed value.
 */
#include "src/util/yyyymmdd.h"

#include <algorithm>

#include "src/util/text.h"

namespace zorvane::util {

std::expected<std::string_view, std::string> check_yyyymmdd(std::string_view value,
                                                            std::string_view field) {
    const auto trimmed = trim_unicode_whitespace(value);
    const bool eight_digits =
        trimmed.size() == 8 &&
        std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (eight_digits) {
        return trimmed;
    }
    return std::unexpected(std::string(field) + " must be YYYYMMDD, got: " + std::string(value));
}

}  // namespace zorvane::util
