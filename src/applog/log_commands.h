// The bodies of the log commands of the user interface. The dispatcher reads their
// arguments and turns the results into replies.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/applog/app_log.h"

namespace zorvane::applog {

// Shows a file selected in the system's file manager; fails with the opener's error text.
using RevealFile = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Writes one line to "sablewick.log" (app_log) or "books-sync.log" (sync_log). Texts are
// neither checked nor limited; a null `data` writes no "data" key.
void app_log(AppLog& log, std::string_view level, std::string_view source, std::string_view message,
             const std::optional<nlohmann::json>& data);
void sync_log(AppLog& log, std::string_view level, std::string_view source,
              std::string_view message, const std::optional<nlohmann::json>& data);

// Reveals the log file, creating it with a "log folder opened" line when it is missing.
[[nodiscard]] std::expected<void, std::string> app_log_reveal(AppLog& log,
                                                              const RevealFile& reveal);
[[nodiscard]] std::expected<void, std::string> sync_log_reveal(AppLog& log,
                                                               const RevealFile& reveal);

}  // namespace zorvane::applog
