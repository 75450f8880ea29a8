/*
 * Checks which texts are accepted as a TallyPrime host, and the message given for the others.
 */
#include "src/tally/tally_host.h"

#include <vector>

#include <gtest/gtest.h>

namespace zorvane::tally {
namespace {

TEST(CheckTallyHost, AcceptsNamesAndAddressesOnly) {
    // IPv6 addresses pass with or without brackets. 253 characters is the longest name accepted;
    // 254 is refused below.
    for (const std::string& host :
         std::vector<std::string>{"localhost", "tally-pc", "TALLY_PC.local", "192.168.1.20", "::1",
                                  "[::1]", "fe80::1:2", std::string(253, 'a')}) {
        EXPECT_TRUE(check_tally_host(host).has_value()) << host;
    }
    // Spaces are not trimmed but refused, as are URL parts, control characters and letters outside
    // ASCII.
    for (const std::string& host : std::vector<std::string>{
             "", " localhost", "localhost ", "user@host", "host/path", "host?x", "host#x", "a\nb",
             "h\u00E9te", "host:9000x", std::string(254, 'a')}) {
        EXPECT_FALSE(check_tally_host(host).has_value()) << host;
    }
    EXPECT_EQ(check_tally_host("a b").error(),
              "Invalid TallyPrime host \"a b\": enter a host name or an IP address, such as "
              "localhost or 192.168.1.20");
}

}  // namespace
}  // namespace zorvane::tally
