/*
 * Accepts or refuses an API origin by reading it strictly from left to right: trim, scheme,
 * forbidden bytes, then host and port. The accepted text is returned as written apart from the
 * trimming, so a path after the host stays in it. Every refusal gives the same message, whichever
 * step failed.
 */
#include "src/auth/platform_origin.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "src/util/text.h"

namespace zorvane::auth {
namespace {

[[nodiscard]] bool is_host_name_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_';
}

[[nodiscard]] bool is_ipv6_literal_byte(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
           (byte >= 'A' && byte <= 'F') || byte == ':' || byte == '.';
}

// Bytes that may not appear anywhere in an origin: white space and controls (which
// request libraries strip or reject in their own ways), the backslash (which browsers and
// some parsers read as "/"), and the starts of a query or fragment.
[[nodiscard]] bool is_refused_anywhere(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code <= 0x20 || code == 0x7F || byte == '\\' || byte == '?' || byte == '#';
}

// At most five digits are let through, so the value cannot overflow: "65535" passes, "65536" and
// "0" do not, and "00080" counts as 80.
[[nodiscard]] bool is_valid_port(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    unsigned value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value >= 1 && value <= 65535;
}

struct Authority {
    std::string_view host;
    bool ipv6 = false;
};

// Splits host from port. For "[::1]:8443" the closing bracket is at 4, the host is "[::1]" with
// its brackets, and ":8443" is left for the port test.
[[nodiscard]] std::optional<Authority> read_authority(std::string_view authority) {
    // An "@" would make the text before it user information and the real host what follows.
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    Authority read;
    std::string_view rest;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        // A bracket at position 1 means "[]", an empty address.
        if (close == std::string_view::npos || close < 2) {
            return std::nullopt;
        }
        read.host = authority.substr(0, close + 1);
        read.ipv6 = true;
        const auto inside = authority.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(), is_ipv6_literal_byte)) {
            return std::nullopt;
        }
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        // Without a colon the length is npos, which takes the whole authority as host.
        read.host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (read.host.empty() ||
            !std::all_of(read.host.begin(), read.host.end(), is_host_name_byte)) {
            return std::nullopt;
        }
    }
    // Whatever follows the host must be ":" and a valid port, so "[::1]x" and a bare trailing ":"
    // are both refused.
    if (!rest.empty() && (rest.front() != ':' || !is_valid_port(rest.substr(1)))) {
        return std::nullopt;
    }
    return read;
}

[[nodiscard]] bool is_loopback_host(const Authority& authority) {
    if (authority.ipv6) {
        return authority.host == "[::1]";
    }
    return authority.host == "127.0.0.1" || util::ascii_iequals(authority.host, "localhost");
}

}  // namespace

std::expected<std::string, std::string> check_platform_origin(std::string_view api_origin) {
    std::string_view origin = util::trim_unicode_whitespace(api_origin);
    while (!origin.empty() && origin.back() == '/') {
        origin.remove_suffix(1);
    }
    const auto refuse = [] { return std::unexpected(std::string(platform_origin_message)); };
    bool secure = false;
    std::string_view rest;
    if (origin.starts_with("https://")) {
        secure = true;
        rest = origin.substr(8);
    } else if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else {
        return refuse();
    }
    // Covers the path as well, since the authority reader sees only the part before the first "/".
    if (std::any_of(rest.begin(), rest.end(), is_refused_anywhere)) {
        return refuse();
    }
    const auto authority = read_authority(rest.substr(0, rest.find('/')));
    if (!authority || (!secure && !is_loopback_host(*authority))) {
        return refuse();
    }
    return std::string(origin);
}

}  // namespace zorvane::auth
