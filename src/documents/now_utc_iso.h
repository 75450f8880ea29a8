// The timestamp texts the program writes to the documents database: UTC in whole
// seconds, "2024-03-05T07:08:09Z". Texts of this form sort in time order, which the
// queries rely on when they order by or compare such columns.
#pragma once

#include <chrono>
#include <string>

namespace zorvane::documents {

// The current time.
[[nodiscard]] std::string now_utc_iso();

// The given time, any fraction of a second dropped; times before 1970 give
// 1970-01-01T00:00:00Z.
[[nodiscard]] std::string utc_iso(std::chrono::system_clock::time_point when);

}  // namespace zorvane::documents
