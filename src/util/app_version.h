// The program's version, as its package states it (for example "0.13.7").
#pragma once

#include <string_view>

namespace zorvane::util {

[[nodiscard]] std::string_view app_version();

// The application identifier that names the per-user folders.
inline constexpr std::string_view app_identifier = "app.zorvane.desktop.tallybooks";

}  // namespace zorvane::util
