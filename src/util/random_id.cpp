/*
 * Draws random bytes, writes bytes as hexadecimal, and joins both steps to make UUIDs. A failing
 * source ends the process, so callers have no error to handle.
 */
#include "src/util/random_id.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace zorvane::util {

std::string secure_random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        std::fputs("zorvane: the secure random source failed\n", stderr);
        std::abort();
    }
    return bytes;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // A plain char may be signed; without the cast a byte such as 0xE5 could give a negative
        // index. Here it gives 14 and 5, "e5".
        const auto value = static_cast<unsigned char>(byte);
        out.push_back(digits[value >> 4]);
        out.push_back(digits[value & 0x0F]);
    }
    return out;
}

std::string new_uuid_v4() {
    auto bytes = secure_random_bytes(16);
    // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 become
    // 10: 0xFF turns into 0x4F and 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    const auto hex = to_hex(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
           hex.substr(16, 4) + '-' + hex.substr(20);
}

}  // namespace zorvane::util
