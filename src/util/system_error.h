// The one text form of operating-system errors shown to users: the system's own
// description followed by the error number, as in "Permission denied (os error 13)"; a
// full disk reads "The disk is full (os error 28)".
#pragma once

#include <string>
#include <system_error>

namespace zorvane::util {

[[nodiscard]] std::string describe_system_error(const std::error_code& error);

// The error of the last failed system call (errno).
[[nodiscard]] std::string describe_errno(int error_number);

}  // namespace zorvane::util
