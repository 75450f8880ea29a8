// A documents database in a temporary folder, with short ways to make tasks and read them
// back. Times are fixed texts, so tests choose "now" instead of waiting for it. Test files
// take the whole namespace (`using namespace testing;`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/reply_encoders.h"
#include "src/tasks/task_changes.h"
#include "src/tasks/task_records.h"
#include "src/tasks/task_store.h"
#include "tests/src/documents/documents_fixture.h"

namespace zorvane::tasks::testing {

using documents::testing::query_count;
using documents::testing::query_text;
using documents::testing::run_sql;
using json = nlohmann::json;

inline constexpr std::string_view t0 = "2026-12-16T04:00:00Z";
inline constexpr std::string_view t1 = "2026-12-16T04:00:01Z";
inline constexpr std::string_view t2 = "2026-12-16T05:00:00Z";

inline TaskUpsertInput task_input(std::string company, std::optional<std::string> key = {},
                                  nlohmann::json detail = nlohmann::json::object()) {
    TaskUpsertInput input;
    input.company = std::move(company);
    input.type = "missing_bill";
    input.title = "Bill missing";
    input.dedupe_key = std::move(key);
    input.detail = std::move(detail);
    return input;
}

class TasksTest : public documents::testing::DocumentsDatabaseTest {
  protected:
    // Upserts and expects success.
    UpsertOutcome upsert(const TaskUpsertInput& input, std::string_view now = t0) {
        auto outcome = upsert_task(pool(), input, now);
        EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
        return outcome.value_or(UpsertOutcome{});
    }

    TaskRecord add_task(std::string company, std::string_view now = t0) {
        return upsert(task_input(std::move(company)), now).task;
    }

    // The task as stored now (no wake-up), or a record with an empty id.
    TaskRecord stored(std::string_view id) {
        auto task = get_task(pool(), id);
        EXPECT_TRUE(task.has_value()) << task.error().message;
        return task.value_or(std::nullopt).value_or(TaskRecord{});
    }

    std::string column(std::string_view id, std::string_view name) {
        return documents::testing::query_text(
            pool(), "SELECT COALESCE(" + std::string(name) + ", '<null>') FROM tasks WHERE id = ?",
            {id});
    }

    void create_document(const std::string& id) {
        documents::testing::insert_document(pool(), {.id = id, .sha256 = std::string(64, 'b') + id});
    }
};

inline std::string json_of(const TaskRecord& task) {
    return records::encode_reply(task);
}

}  // namespace zorvane::tasks::testing
