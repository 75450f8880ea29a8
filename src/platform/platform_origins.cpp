/*
 * Brings an origin given from outside into one fixed form and builds the page's content-security
 * policy from the result. platform_origins_from uses the built-in pair when there is no override;
 * otherwise checked_platform_origin lower-cases the text, splits it into scheme, host and port,
 * and returns the normal form or a message. is_loopback_origin relies on that form and does not
 * check it again.
 */
#include "src/platform/platform_origins.h"

#include <algorithm>
#include <charconv>

namespace zorvane::platform {
namespace {

// Changes only A to Z, whatever the locale. Bytes above 127 pass unchanged and are refused later
// by is_host_character.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

// Expects lower-cased text. As "/", "?", "#" and "@" are missing here, a path, query, fragment or
// user name makes the host check fail.
bool is_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    if (!host.starts_with("127.")) {
        return false;
    }
    // Four decimal parts, each 0 to 255.
    int parts = 0;
    std::size_t start = 0;
    // The "<=" lets an empty last part be seen: "127.0.0." comes round once more with start at the
    // end and is refused. After a full last part, start is one past the size and the loop ends.
    while (start <= host.size()) {
        const auto end = std::min(host.find('.', start), host.size());
        unsigned value = 0;
        const auto* first = host.data() + start;
        const auto* last = host.data() + end;
        const auto [stop, error] = std::from_chars(first, last, value);
        // The whole part must be digits, so a host name such as "127.0.0.1.example" is not taken
        // for an address.
        if (first == last || error != std::errc() || stop != last || value > 255) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    // Short forms are refused: "127.1" has only two parts.
    return parts == 4;
}

}  // namespace

bool is_loopback_origin(std::string_view checked_origin) {
    const auto scheme_end = checked_origin.find("://");
    if (scheme_end == std::string_view::npos) {
        return false;
    }
    auto host = checked_origin.substr(scheme_end + 3);
    if (host.starts_with('[')) {
        // The check let no other bracketed host through, and a port may follow, so the prefix is
        // enough.
        return host.starts_with("[::1]");
    }
    return is_loopback_host(host.substr(0, host.find(':')));
}

PlatformOrigins built_in_platform_origins() {
    return {"https://quenhall.com", "https://api.quenhall.com"};
}

std::expected<std::string, std::string> checked_platform_origin(std::string_view text) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected("the platform origin \"" + std::string(text) + "\" " +
                               std::string(why));
    };
    std::string origin = lower_ascii(text);
    if (origin.ends_with('/')) {
        origin.pop_back();
    }
    const bool secure = origin.starts_with("https://");
    if (!secure && !origin.starts_with("http://")) {
        return refuse("must begin with https://");
    }
    const std::string_view rest = std::string_view(origin).substr(secure ? 8 : 7);
    std::string_view host = rest;
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return refuse("is not scheme://host[:port]");
        }
        // The brackets stay part of the host, as the address has colons of its own that must not
        // be read as the start of a port.
        host = rest.substr(0, close + 1);
        if (host != "[::1]") {
            return refuse("names an IPv6 address other than [::1]");
        }
        const auto after = rest.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return refuse("is not scheme://host[:port]");
        }
        port = after.empty() ? after : after.substr(1);
    } else {
        const auto colon = rest.find(':');
        if (colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_character)) {
            return refuse("is not scheme://host[:port]");
        }
    }
    if (rest.size() != host.size() && port.empty()) {
        return refuse("is not scheme://host[:port]");
    }
    if (!port.empty()) {
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Comparing stop with the end refuses "80x"; a number too large for unsigned comes back as
        // an error.
        if (error != std::errc() || stop != port.data() + port.size() || value == 0 ||
            value > 65535) {
            return refuse("has no valid port");
        }
    }
    if (!secure && !is_loopback_host(host)) {
        return refuse("must use https unless its host is a loopback address");
    }
    return origin;
}

std::expected<PlatformOrigins, std::string> platform_origins_from(const char* override_value) {
    if (override_value == nullptr) {
        return built_in_platform_origins();
    }
    auto origin = checked_platform_origin(override_value);
    if (!origin) {
        return std::unexpected(std::string(platform_origin_variable) + ": " + origin.error());
    }
    return PlatformOrigins{*origin, *origin};
}

// default-src 'none' blocks the kinds of loading that no other directive names. A checked origin
// holds no space or ";", so it cannot add a directive.
std::string page_content_security_policy(const PlatformOrigins& origins) {
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
           "font-src 'self'; connect-src 'self' " +
           origins.api_origin +
           "; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace zorvane::platform
