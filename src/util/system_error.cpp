#include "src/util/system_error.h"

#include <cerrno>

#include <fmt/format.h>

namespace zorvane::util {

std::string describe_system_error(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        // The system's "No space left on device" in the words a user looks for.
        if (error.value() == ENOSPC) {
            return fmt::format("The disk is full (os error {})", error.value());
        }
        return fmt::format("{} (os error {})", error.message(), error.value());
    }
    return error.message();
}

std::string describe_errno(int error_number) {
    return describe_system_error(std::error_code(error_number, std::generic_category()));
}

}  // namespace zorvane::util
