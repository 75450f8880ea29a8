// A gateway runtime of its own for tests: a manual clock, its own queue and relay, a log
// in a temporary folder, and the request-log entries collected in a list.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/tally/request_runner.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::tally {

struct Harness {
    platform::ManualClock clock;
    GatewayQueue queue{clock};
    std::unique_ptr<CaptureRelay> relay = CaptureRelay::start();
    bool relay_available = true;
    zorvane::testing::TempFolder log_folder;
    applog::AppLog log;
    RequestLogSenderSlot request_log;
    std::vector<TallyRequestLogEntry> entries;
    std::int64_t wall_ms = 1'765'843'200'000;
    GatewayRuntime runtime{
        queue, clock,       [this] { return relay_available ? relay.get() : nullptr; },
        log,   request_log, [this] { return wall_ms; }};

    Harness() {
        log.set_folder(log_folder.path());
        request_log.install(
            [this](TallyRequestLogEntry entry) { entries.push_back(std::move(entry)); });
    }

    GatewayClient gateway(std::uint16_t port, std::optional<std::string> company = std::nullopt,
                          std::chrono::seconds timeout = std::chrono::seconds{30}) {
        TallyConnection connection{"127.0.0.1", port, std::move(company)};
        auto built = tally_client_from_config(tally_config_with_timeout(connection, timeout),
                                              "fetch_groups");
        EXPECT_TRUE(built.has_value());
        return std::move(*built);
    }

    nlohmann::json last_log_line() {
        const auto lines = zorvane::testing::read_lines(log_folder / "sablewick.log");
        return lines.empty() ? nlohmann::json() : nlohmann::json::parse(lines.back());
    }
};

}  // namespace zorvane::tally
