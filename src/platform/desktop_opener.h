// The Opener of a desktop session: links and folders open with the desktop's default
// applications through GIO, and a file is revealed through the file manager's
// FileManager1 service on the session bus (falling back to opening its folder).
// GIO launches asynchronously; every member may be called from any thread.
#pragma once

#include "src/platform/opener.h"

namespace zorvane::platform {

class DesktopOpener final : public Opener {
  public:
    [[nodiscard]] std::expected<void, std::string> reveal_file(
        const std::filesystem::path& file) override;
    [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override;
};

}  // namespace zorvane::platform
