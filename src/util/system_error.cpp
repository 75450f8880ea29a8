#include "src/util/system_error.h"

#include <fmt/format.h>

namespace zorvane::util {

std::string describe_system_error(const std::error_code& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        return fmt::format("{} (os error {})", error.message(), error.value());
    }
    return error.message();
}

std::string describe_errno(int error_number) {
    return describe_system_error(std::error_code(error_number, std::generic_category()));
}

}  // namespace zorvane::util
