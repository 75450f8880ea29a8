// The JSON forms of the task, rule and audit records: reading the two argument records in
// both forms and writing the task record.
#include <string>

#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/reply_encoders.h"
#include "src/tasks/audit_records.h"
#include "src/tasks/task_records.h"

namespace zorvane::tasks {
namespace {

// The record as written back, or "error: " and the refusal.
template <typename Record>
std::string read_back(std::string_view command, std::string_view arguments) {
    // An argument text that fails to parse gets the same "error: " prefix as a refused record, so
    // one expected string covers both outcomes.
    const auto payload = records::parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    // The command name is passed on for the refusals, which quote it, as in "invalid args `input`
    // for command `task_upsert`".
    const auto record =
        records::take_argument<Record>(records::ArgumentPayload{*payload}, command, "input");
    // Writing the record back lets one comparison check all its fields, including the defaults
    // filled in for absent keys.
    return record ? records::encode_reply(*record) : "error: " + record.error();
}


// The object form goes by key: the unknown "extra" is ignored, absent documentId and dedupeKey
// become null, and an absent reopen becomes false, while detail must be there even if it is null.
// The array form goes by position over seven places, of which only the last, reopen, may be left
// out.
TEST(TaskRecords, TaskUpsertInputReadsBothForms) {
    struct Case {
        const char* arguments;
        const char* expected;
    };
    // Null is not the same as absent: "reopen":null is refused as a wrong type, although leaving
    // reopen out gives false. The array of five ends before detail and is told that seven are
    // expected; the array of eight is refused for its surplus. The keys inside detail come back
    // sorted, b before a as a before b, because nlohmann::json keeps objects in a sorted map by
    // default.
    const Case cases[] = {
        {R"({"input":{"company":"A","type":"t","title":"x","detail":null,"extra":[1]}})",
         R"({"company":"A","type":"t","title":"x","documentId":null,"dedupeKey":null,)"
         R"("detail":null,"reopen":false})"},
        {R"({"input":{"company":"A","type":"t","title":"x","documentId":null,"dedupeKey":"k",)"
         R"("detail":{"b":1,"a":[2.5,"s"]},"reopen":true}})",
         R"({"company":"A","type":"t","title":"x","documentId":null,"dedupeKey":"k",)"
         R"("detail":{"a":[2.5,"s"],"b":1},"reopen":true})"},
        {R"({"input":["A","t","x",null,null,"text"]})",
         R"({"company":"A","type":"t","title":"x","documentId":null,"dedupeKey":null,)"
         R"("detail":"text","reopen":false})"},
        {R"({"input":["A","t","x","d","k",7,true]})",
         R"({"company":"A","type":"t","title":"x","documentId":"d","dedupeKey":"k",)"
         R"("detail":7,"reopen":true})"},
        {R"({"input":{"company":"A","type":"t","title":"x"}})",
         "error: invalid args `input` for command `task_upsert`: missing field `detail`"},
        {R"({"input":{"company":"A","type":"t","title":"x","detail":1,"reopen":null}})",
         "error: invalid args `input` for command `task_upsert`: invalid type: null, expected a "
         "boolean"},
        {R"({"input":{"company":"A","type":"t","title":"x","detail":1,"reopen":"true"}})",
         "error: invalid args `input` for command `task_upsert`: invalid type: string \"true\", "
         "expected a boolean"},
        {R"({"input":["A","t","x",null,null]})",
         "error: invalid args `input` for command `task_upsert`: invalid length 5, expected "
         "struct TaskUpsertInput with 7 elements"},
        {R"({"input":["A","t","x",null,null,1,false,8]})",
         "error: invalid args `input` for command `task_upsert`: invalid length 8, expected "
         "fewer elements in array"},
        {R"({"input":"A"})",
         "error: invalid args `input` for command `task_upsert`: invalid type: string \"A\", "
         "expected struct TaskUpsertInput"},
        {R"({})",
         "error: invalid args `input` for command `task_upsert`: command task_upsert missing "
         "required key input"},
    };
    for (const auto& item : cases) {
        // The arguments are printed on failure because the cases have no names.
        EXPECT_EQ(read_back<TaskUpsertInput>("task_upsert", item.arguments), item.expected)
            << item.arguments;
    }
}

// The array form has no optional tail here: four of the five elements are refused, while an object
// may leave out note and gets null for it.
TEST(TaskRecords, AuditOverrideInputReadsBothForms) {
    struct Case {
        const char* arguments;
        const char* expected;
    };
    // fyStartYear takes whole numbers, negative ones included, and nothing that merely resembles
    // one: 2024.0 is refused as floating point and "2024" as a string.
    const Case cases[] = {
        {R"({"input":{"company":"A","fyStartYear":2024,"itemKey":"k","status":"s"}})",
         R"({"company":"A","fyStartYear":2024,"itemKey":"k","status":"s","note":null})"},
        {R"({"input":["A",-3,"k","s","n"]})",
         R"({"company":"A","fyStartYear":-3,"itemKey":"k","status":"s","note":"n"})"},
        {R"({"input":["A",2024,"k","s"]})",
         "error: invalid args `input` for command `audit_override_upsert`: invalid length 4, "
         "expected struct AuditOverrideInput with 5 elements"},
        {R"({"input":{"company":"A","fyStartYear":2024.0,"itemKey":"k","status":"s"}})",
         "error: invalid args `input` for command `audit_override_upsert`: invalid type: "
         "floating point `2024.0`, expected i64"},
        {R"({"input":{"company":"A","fyStartYear":"2024","itemKey":"k","status":"s"}})",
         "error: invalid args `input` for command `audit_override_upsert`: invalid type: "
         "string \"2024\", expected i64"},
        {R"({"input":{"company":"A","fyStartYear":2024,"itemKey":"k"}})",
         "error: invalid args `input` for command `audit_override_upsert`: missing field "
         "`status`"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(read_back<AuditOverrideInput>("audit_override_upsert", item.arguments),
                  item.expected)
            << item.arguments;
    }
}

// The whole text is compared, so the order of the keys is part of the check. Fields left unset are
// still written, the company as "" and the empty optionals as null.
TEST(TaskRecords, TaskRecordWritesEveryKeyInOrder) {
    TaskRecord task;
    task.id = "t";
    task.type = "missing_bill";
    task.status = "open";
    task.title = "Bill \"7\"";
    // A braced list of pairs that each start with a string becomes an object in nlohmann::json,
    // not an array. Its z goes in first but is written after a, whereas the keys of the record
    // itself keep their fixed order.
    task.detail = nlohmann::json{{"z", 1}, {"a", nullptr}};
    task.created_at = "c";
    task.updated_at = "u";
    EXPECT_EQ(records::encode_reply(task),
              R"({"id":"t","company":"","type":"missing_bill","status":"open",)"
              R"("title":"Bill \"7\"","documentId":null,"dedupeKey":null,)"
              R"("detail":{"a":null,"z":1},"snoozeUntil":null,"resolution":null,)"
              R"("resolvedBy":null,"createdAt":"c","updatedAt":"u","resolvedAt":null})");
    // A negative count is written as it stands and is not raised to zero.
    EXPECT_EQ(records::encode_reply(TaskCounts{-2}), R"({"open":-2})");
}

}  // namespace
}  // namespace zorvane::tasks
