#include "src/platform/opener.h"

namespace zorvane::platform {

std::expected<void, std::string> HeadlessOpener::reveal_file(const std::filesystem::path&) {
    return std::unexpected(std::string(no_desktop_reveal_message));
}

std::expected<void, std::string> HeadlessOpener::open_url(std::string_view) {
    return std::unexpected(std::string(no_desktop_open_message));
}

}  // namespace zorvane::platform
