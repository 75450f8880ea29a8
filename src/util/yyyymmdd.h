// The check every date argument in TallyPrime's YYYYMMDD form passes before use.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::util {

// Trims Unicode white space and accepts exactly eight ASCII digits (no calendar check).
// The result views the input. The failure names the field and quotes the raw value:
// "date must be YYYYMMDD, got: 2024-01-31".
[[nodiscard]] std::expected<std::string_view, std::string> check_yyyymmdd(std::string_view value,
                                                                          std::string_view field);

}  // namespace zorvane::util
