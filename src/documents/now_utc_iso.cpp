/*
 * Turns a time into UTC text by rounding it down to whole seconds, raising earlier times to 1970
 * and formatting the result.
 */
#include "src/documents/now_utc_iso.h"

#include "src/util/clock_time.h"

namespace zorvane::documents {

std::string utc_iso(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const std::chrono::system_clock::time_point epoch{};
    return util::rfc3339_utc_seconds(seconds < epoch ? epoch : seconds);
}

std::string now_utc_iso() {
    return utc_iso(std::chrono::system_clock::now());
}

}  // namespace zorvane::documents
