// The host of TallyPrime's gateway becomes part of a URL, so only a host name or an IP
// address is accepted: a space, "/", "@", "?" or "#" could turn it into another address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zorvane::tally {

// Accepts a DNS name (letters, digits, "-", "_", "."), an IPv4 address, or an IPv6 address
// with or without brackets; at most 253 bytes. The failure names the value.
[[nodiscard]] std::expected<void, std::string> check_tally_host(std::string_view host);

}  // namespace zorvane::tally
