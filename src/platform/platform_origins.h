// The Quenhall platform's two origins the page talks to (its web pages and its HTTP
// interface), and the content-security policy the page runs under, which names the API
// origin as the only outside address the page may reach. Built in; tests and development
// point them at another platform with ZORVANE_PLATFORM_ORIGIN. Pure values, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::platform {

inline constexpr const char* platform_origin_variable = "ZORVANE_PLATFORM_ORIGIN";

struct PlatformOrigins {
    // Without a trailing "/".
    std::string app_origin;
    std::string api_origin;
};

[[nodiscard]] PlatformOrigins built_in_platform_origins();

// An origin given from outside, checked and normalised: "https://host[:port]", or
// "http://" for a loopback host only (localhost, 127.x.x.x, [::1]); no user, path, query
// or fragment; one trailing "/" dropped; scheme and host in lower case.
[[nodiscard]] std::expected<std::string, std::string> checked_platform_origin(std::string_view text);

// Whether an origin checked by checked_platform_origin names a loopback host.
[[nodiscard]] bool is_loopback_origin(std::string_view checked_origin);

// The built-in origins, or, when `override_value` is given (the environment's
// ZORVANE_PLATFORM_ORIGIN), that one origin for both pages and interface, as the platform
// double serves them. A bad override is an error, never silently replaced.
[[nodiscard]] std::expected<PlatformOrigins, std::string> platform_origins_from(
    const char* override_value);

// The Content-Security-Policy header of every answer that carries the page: scripts,
// styles and fonts only from our own assets, no inline script, no eval, connections only to
// our own origin and the platform's API origin.
[[nodiscard]] std::string page_content_security_policy(const PlatformOrigins& origins);

}  // namespace zorvane::platform
