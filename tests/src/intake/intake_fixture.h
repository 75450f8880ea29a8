// A documents database and an application log in a temporary data folder, and the
// DocumentStore over them that intake's functions take.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/applog/app_log.h"
#include "src/intake/store_document.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/file_text.h"

namespace zorvane::intake::testing {

class IntakeTest : public documents::testing::DocumentsDatabaseTest {
  protected:
    void SetUp() override {
        DocumentsDatabaseTest::SetUp();
        applog::init_applog(log_, folder_ / "logs", "test");
    }

    [[nodiscard]] DocumentStore store() { return {*state_, folder_.path(), log_}; }

    // The log lines with this message, as JSON objects.
    [[nodiscard]] std::vector<nlohmann::json> logged(std::string_view message) const {
        std::vector<nlohmann::json> lines;
        for (const auto& line : zorvane::testing::read_lines(folder_ / "logs" / "sablewick.log")) {
            auto parsed = nlohmann::json::parse(line);
            if (parsed["message"] == message) {
                lines.push_back(std::move(parsed));
            }
        }
        return lines;
    }

    // Whether the worker's signal holds a wake-up (taking it).
    [[nodiscard]] bool worker_woken() {
        return state_->document_queue_notify->wait_for(std::chrono::milliseconds(0));
    }

    [[nodiscard]] std::int64_t document_count() {
        return documents::testing::query_count(pool(), "SELECT COUNT(*) FROM documents");
    }

    applog::AppLog log_;
};

}  // namespace zorvane::intake::testing
