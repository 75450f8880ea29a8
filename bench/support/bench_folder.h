// A fresh folder for a benchmark's files under $TMPDIR (default /tmp), so a benchmark can
// be pointed at the disk whose costs matter. Aborts when it cannot be made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace zorvane::bench {

inline std::filesystem::path fresh_bench_folder(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    auto pattern = (std::filesystem::path(base != nullptr ? base : "/tmp") /
                    (std::string(prefix) + "-XXXXXX"))
                       .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

}  // namespace zorvane::bench
