// Checking the platform's API origin before anything is sent to it. Every platform path is
// formed under this origin, and the session's bearer and refresh tokens travel to it, so
// it must be an https address; plain http is accepted only for this machine (127.0.0.1,
// [::1], localhost), where the tests' platform runs. User information, a query or a
// fragment would change where or how the request goes and are refused. Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::auth {

inline constexpr std::string_view platform_origin_message =
    "Quenhall API origin must be an http(s) URL";

// The origin with surrounding white space and every trailing "/" removed, or
// platform_origin_message.
[[nodiscard]] std::expected<std::string, std::string> check_platform_origin(
    std::string_view api_origin);

}  // namespace zorvane::auth
