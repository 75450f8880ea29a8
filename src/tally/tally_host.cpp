/*
 * Judges a host by its characters and length alone: nothing is looked up, and an IPv4 address
 * passes as a name because digits and dots are name bytes.
 */
#include "src/tally/tally_host.h"

#include <algorithm>

namespace zorvane::tally {
namespace {

bool is_name_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
}

bool is_ipv6_byte(char byte) {
    return (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F') ||
           (byte >= '0' && byte <= '9') || byte == ':' || byte == '.';
}

bool is_ipv6_literal(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host.find(':') != std::string_view::npos &&
           std::all_of(host.begin(), host.end(), is_ipv6_byte);
}

}  // namespace

std::expected<void, std::string> check_tally_host(std::string_view host) {
    // The empty test is needed: `all_of` is true for an empty range.
    const bool name =
        !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), is_name_byte);
    if (name || (host.size() <= 255 && is_ipv6_literal(host))) {
        return {};
    }
    return std::unexpected(
        "Invalid TallyPrime host \"" + std::string(host) +
        "\": enter a host name or an IP address, such as localhost or 192.168.1.20");
}

}  // namespace zorvane::tally
