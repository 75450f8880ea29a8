// Identifiers and random bytes from the operating system's secure random source.
#pragma once

#include <cstddef>
#include <string>

namespace zorvane::util {

// `count` bytes from the secure random source. Aborts the process if the source fails:
// continuing with predictable bytes would be worse than stopping.
[[nodiscard]] std::string secure_random_bytes(std::size_t count);

// A version-4 UUID in lower-case hyphenated text.
[[nodiscard]] std::string new_uuid_v4();

// Lower-case hexadecimal of the bytes.
[[nodiscard]] std::string to_hex(std::string_view bytes);

}  // namespace zorvane::util
