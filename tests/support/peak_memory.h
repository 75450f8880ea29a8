// How much the process's resident memory grew at its peak while a test ran one call: the
// peak (VmHWM) is reset to the present size first, so earlier work does not hide it.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace zorvane::testing {

// A "Vm...:" line of /proc/self/status, in bytes (0 when it cannot be read).
inline std::size_t process_status_bytes(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return std::stoull(line.substr(name.size() + 1)) * 1024U;
        }
    }
    return 0;
}

class PeakMemoryWatch {
  public:
    PeakMemoryWatch() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = process_status_bytes("VmRSS");
    }
    // The peak since the watch began, above the size it began at.
    [[nodiscard]] std::size_t growth_bytes() const {
        const auto peak = process_status_bytes("VmHWM");
        return peak > start_ ? peak - start_ : 0;
    }

  private:
    std::size_t start_ = 0;
};

}  // namespace zorvane::testing
