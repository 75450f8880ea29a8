/*
 * Keeps each organization's tasks, events, threads and runs in memory and answers the task and run
 * calls over them. Each handler passes a lambda to with_call, which checks the request, takes the
 * lock and hands over the parsed call and the organization's state. Tasks enter the store through
 * complete_task, so the handlers can read their keys with at(). Snoozes have no timer: the list,
 * get and counts calls open due tasks before they read. Tests seed and inspect the same state
 * through set_state and dump.
 */
#include "tests/fakes/fake_platform_tasks.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <optional>
#include <random>
#include <utility>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_calls.h"
#include "tests/fakes/fake_platform_oauth.h"
#include "tests/fakes/fake_platform_organizations.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Reads exactly count decimal digits, so digits("2026-12-01", 5, 2) gives 12. Text that is too
// short or holds another character gives nullopt. Callers ask for at most four digits, which an
// int holds easily.
[[nodiscard]] std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z" or "+HH:MM"/"-HH:MM", as milliseconds.
[[nodiscard]] std::optional<std::int64_t> time_ms(std::string_view text) {
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // The order matters: once the seconds at 17 and 18 were read, the text has at least 19
    // characters, and only then are the separators indexed.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        std::int64_t scale = 100;
        // The scale runs 100, 10, 1, then 0, so ".25" adds 250 and digits past the third add
        // nothing: ".1239" adds 123.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            millis += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    std::int64_t offset_minutes = 0;
    // For "+05:30" the hours sit one past the sign and the minutes four past it, giving 330. The
    // whole offset spans six characters. Text with no zone at all keeps offset 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const auto hours = digits(text, at + 1, 2);
        const auto minutes = digits(text, at + 4, 2);
        if (!hours || !minutes) {
            return std::nullopt;
        }
        offset_minutes = (text[at] == '-' ? -1 : 1) * (*hours * 60 + *minutes);
        at += 6;
    } else if (at < text.size() && text[at] == 'Z') {
        ++at;
    }
    // Anything left after the zone makes the text invalid, so trailing characters are refused and
    // not ignored.
    if (at != text.size()) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses days the calendar lacks, such as February 30.
    if (!date.ok()) {
        return std::nullopt;
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    // The offset is subtracted because a zone ahead of UTC shows a later clock:
    // 1970-01-01T05:30:00+05:30 is 330 - 330 = 0 minutes, so 0 ms. The day count is widened first
    // to keep the product in 64 bits.
    return ((static_cast<std::int64_t>(days) * 24 + *hour) * 60 + *minute - offset_minutes) *
               60000 +
           static_cast<std::int64_t>(*second) * 1000 + millis;
}

// Makes a random id in the UUID version 4 layout. The generator is static and shared by all
// stores, whose own locks do not exclude one another, so it has a lock of its own. The 36
// characters and the terminator fit the buffer.
[[nodiscard]] std::string new_id() {
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard guard(lock);
    const auto high = random();
    const auto low = random();
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                  static_cast<unsigned>(high & 0xfff),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

// Text of nothing but whitespace gives an empty string. Otherwise both searches succeed: "  a b "
// starts at 2 and ends at 4, giving the three characters "a b".
[[nodiscard]] std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// Splits at commas, trims, and drops empty items. An absent parameter gives an empty list, which
// listed() takes as no filter.
[[nodiscard]] std::vector<std::string> comma_list(const std::optional<std::string>& text) {
    std::vector<std::string> items;
    if (!text) {
        return items;
    }
    std::size_t at = 0;
    // The bound includes the end so that the last item is seen. In "open, done," the passes start
    // at 0, 5 and 11; the last finds nothing, and the position then moves to 12 and ends the loop.
    // The min turns "no further comma" into the end of the text.
    while (at <= text->size()) {
        const auto end = std::min(text->find(',', at), text->size());
        if (auto item = trimmed(std::string_view(*text).substr(at, end - at)); !item.empty()) {
            items.push_back(std::move(item));
        }
        at = end + 1;
    }
    return items;
}

// With a filter given, a value that is not a string never matches, so a task whose type is null
// shows up only when no types are asked for.
[[nodiscard]] bool listed(const std::vector<std::string>& list, const Json& value) {
    return list.empty() ||
           (value.is_string() && std::ranges::find(list, value.get<std::string>()) != list.end());
}

// A missing key, null and a non-string all read as empty text, so callers need a single test for
// them.
[[nodiscard]] std::string text_or_empty(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An absent key and an explicit null cannot be told apart in the result.
[[nodiscard]] Json value_or_null(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found != object.end() ? *found : Json(nullptr);
}

// A task with every key, taken from what a test or an import gives.
[[nodiscard]] Json complete_task(const Json& given, const std::string& now) {
    // Other functions read these keys with at(), which throws when one is missing, so a new key
    // they depend on must be added here. Keys not named here are dropped. An absent detail becomes
    // an empty object, while an explicit null stays null.
    Json task{{"id", given.contains("id") && given.at("id").is_string() ? given.at("id")
                                                                        : Json(new_id())},
              {"type", value_or_null(given, "type")},
              {"status", given.contains("status") ? given.at("status") : Json("open")},
              {"title", value_or_null(given, "title")},
              {"documentId", value_or_null(given, "documentId")},
              {"dedupeKey", value_or_null(given, "dedupeKey")},
              {"detail", given.contains("detail") ? given.at("detail") : Json::object()},
              {"snoozeUntil", value_or_null(given, "snoozeUntil")},
              {"resolution", value_or_null(given, "resolution")},
              {"resolvedBy", value_or_null(given, "resolvedBy")},
              {"createdAt", given.contains("createdAt") && given.at("createdAt").is_string()
                                ? given.at("createdAt")
                                : Json(now)},
              {"updatedAt", given.contains("updatedAt") && given.at("updatedAt").is_string()
                                ? given.at("updatedAt")
                                : Json(now)},
              {"resolvedAt", value_or_null(given, "resolvedAt")}};
    return task;
}

// The earlier document joins `priorDocumentIds` when the upsert names another one.
void merge_prior_documents(const Json& stored, Json& detail, const Json& document_id) {
    // Starts from the stored list, strings only. With stored document "d1" and prior ["d0"], an
    // upsert naming "d2" yields ["d0","d1"]. A document already in the list is not added twice.
    Json prior = Json::array();
    if (stored.at("detail").is_object()) {
        if (const auto found = stored.at("detail").find("priorDocumentIds");
            found != stored.at("detail").end() && found->is_array()) {
            for (const auto& entry : *found) {
                if (entry.is_string()) {
                    prior.push_back(entry);
                }
            }
        }
    }
    const auto& previous = stored.at("documentId");
    if (previous.is_string() && document_id.is_string() && previous != document_id &&
        std::ranges::find(prior, previous) == prior.end()) {
        prior.push_back(previous);
    }
    // The merged list replaces whatever the upsert sent under this key. The type test matters
    // because indexing a null value would turn it into an object.
    if (detail.is_object()) {
        detail["priorDocumentIds"] = std::move(prior);
    }
}

// One call under an organization: its id, the task or run id of the path (empty when the
// path has none), and the body read as JSON (null when there is none).
struct Call {
    std::string org;
    std::string id;
    Json body;
};

}  // namespace

std::string fake_iso_time(std::int64_t ms) { return iso_of(ms); }

// Gives code outside this file the same time reading that the snooze checks use, with nullopt for
// text that is not a time.
std::optional<std::int64_t> fake_time_ms(std::string_view text) { return time_ms(text); }

// Replaces the tasks, events and threads of one organization; its runs stay. An argument of the
// wrong JSON type leaves that part empty.
void FakeTasks::set_state(const std::string& org, const Json& tasks, const Json& events,
                          const Json& threads) {
    // Read once, so all entries without a time of their own share the same one.
    const auto now = now_iso();
    std::lock_guard guard(lock_);
    auto& state = organizations_state_[org];
    state.tasks.clear();
    state.events.clear();
    state.threads.clear();
    if (tasks.is_array()) {
        for (const auto& task : tasks) {
            if (task.is_object()) {
                state.tasks.push_back(complete_task(task, now));
            }
        }
    }
    if (events.is_array()) {
        for (const auto& event : events) {
            if (!event.is_object()) {
                continue;
            }
            const auto task_id = text_or_empty(event, "taskId");
            Json kept{{"id", event.contains("id") ? event.at("id") : Json(new_id())},
                      {"taskId", task_id},
                      {"at", event.contains("at") ? event.at("at") : Json(now)},
                      {"kind", value_or_null(event, "kind")},
                      {"actor", value_or_null(event, "actor")},
                      {"summary", value_or_null(event, "summary")},
                      {"data", value_or_null(event, "data")}};
            // Events are filed under their task id, whether or not such a task exists. One without
            // a taskId goes under the empty id and still appears in dump().
            state.events[task_id].push_back(std::move(kept));
        }
    }
    // Only an object has task ids as keys; items() on an array would yield positions instead.
    if (threads.is_object()) {
        for (const auto& [task_id, messages] : threads.items()) {
            state.threads[task_id] = messages;
        }
    }
}

Json FakeTasks::dump(const std::string& org) const {
    std::lock_guard guard(lock_);
    Json out{{"tasks", Json::array()},
             {"events", Json::array()},
             {"threads", Json::object()},
             {"runs", Json::array()}};
    // Uses find, since indexing would create the organization and cannot be done in a const
    // method. An unknown one gives the four empty containers.
    const auto found = organizations_state_.find(org);
    if (found == organizations_state_.end()) {
        return out;
    }
    for (const auto& task : found->second.tasks) {
        out["tasks"].push_back(task);
    }
    // Events come out grouped by task, so their order across tasks is not by time.
    for (const auto& [task_id, list] : found->second.events) {
        for (const auto& event : list) {
            out["events"].push_back(event);
        }
    }
    for (const auto& [task_id, messages] : found->second.threads) {
        out["threads"][task_id] = messages;
    }
    for (const auto& run : found->second.runs) {
        out["runs"].push_back(run);
    }
    return out;
}

namespace {

// The checks every task and run call starts with: the bearer token, the organization, the
// id segment at `id_index` (when the path has one) and a JSON object body (when wanted).
template <typename Organizations>
std::expected<Call, PlatformAnswer> open_call(const PlatformRequest& request,
                                              const FakeOAuth& oauth,
                                              const Organizations& organizations, bool wants_body) {
    // A list path such as /api/org-acme/sablewick/tasks has four segments and leaves the id empty;
    // a fifth segment, at index 4, is the id.
    auto opened = open_organization_call(request, oauth, organizations, wants_body);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    // "api", org, "sablewick", "tasks" or "runs", then the id when present.
    return Call{opened->org, opened->segments.size() > 4 ? opened->segments[4] : std::string(),
                std::move(opened->body)};
}

[[nodiscard]] PlatformAnswer task_not_found(const std::string& id) {
    return envelope_error(404, "Task not found: " + id);
}

// Opens snoozed tasks whose time has come.
void wake_due_snoozes(std::vector<Json>& tasks) {
    // One reading of the clock serves all tasks in the pass. Callers run this before looking at
    // any status, or a due task would still show as snoozed.
    const auto now = now_ms();
    for (auto& task : tasks) {
        if (task.at("status") != "snoozed" || !task.at("snoozeUntil").is_string()) {
            continue;
        }
        const auto until = time_ms(task.at("snoozeUntil").get<std::string>());
        // A snooze ending exactly now counts as due. Comparing milliseconds makes times written
        // with different zone offsets comparable.
        if (until && *until <= now) {
            task["status"] = "open";
            task["snoozeUntil"] = nullptr;
            task["updatedAt"] = iso_of(now);
        }
    }
}

// The pointer refers into the vector, so it holds only until a task is added or removed, and only
// while the lock is held. With duplicate ids the first one wins.
[[nodiscard]] Json* find_task(std::vector<Json>& tasks, std::string_view id) {
    const auto found =
        std::ranges::find_if(tasks, [&](const Json& task) { return task.at("id") == id; });
    return found == tasks.end() ? nullptr : &*found;
}

}  // namespace

template <typename Body>
PlatformAnswer FakeTasks::with_call(const PlatformRequest& request, bool wants_body, Body body) {
    // A failed check returns its finished reply here, and the handler's lambda does not run.
    auto opened = open_call(request, oauth_, organizations_, wants_body);
    if (!opened) {
        return std::move(opened.error());
    }
    // Held until the lambda returns, so other threads see a handler's lookup and change as one
    // step. The state reference it gets must not be kept beyond that. An organization's first
    // valid call creates its empty state.
    std::lock_guard guard(lock_);
    return body(*opened, organizations_state_[opened->org]);
}

PlatformAnswer FakeTasks::handle_list(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& /*call*/, Organization& state) {
        wake_due_snoozes(state.tasks);
        const auto statuses = comma_list(request.query_value("statuses"));
        const auto types = comma_list(request.query_value("types"));
        Json list = Json::array();
        for (const auto& task : state.tasks) {
            // The two filters must both pass. With statuses=open,snoozed and no types, tasks of
            // any type in either status are listed, in stored order.
            if (listed(statuses, task.at("status")) && listed(types, task.at("type"))) {
                list.push_back(task);
            }
        }
        return envelope_data(list);
    });
}

PlatformAnswer FakeTasks::handle_get(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& call, Organization& state) {
        wake_due_snoozes(state.tasks);
        const auto* task = find_task(state.tasks, call.id);
        return task == nullptr ? task_not_found(call.id) : envelope_data(*task);
    });
}

// Creates a task, or refreshes the one that holds the same dedupe key. Without a key, or with a
// blank one, each call adds a new task.
PlatformAnswer FakeTasks::handle_upsert(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        const auto& body = call.body;
        for (const char* key : {"type", "title"}) {
            if (!body.contains(key) || !body.at(key).is_string()) {
                return envelope_error(400, std::string(key) + " is required");
            }
        }
        const auto key = trimmed(text_or_empty(body, "dedupeKey"));
        const bool reopen = body.value("reopen", false);
        const auto now = now_iso();
        Json* stored = nullptr;
        if (!key.empty()) {
            const auto found = std::ranges::find_if(
                state.tasks, [&](const Json& task) { return task.at("dedupeKey") == key; });
            stored = found == state.tasks.end() ? nullptr : &*found;
        }
        if (stored == nullptr) {
            Json given = body;
            // Dropping the client's id makes complete_task generate one; import is the call that
            // keeps a given id.
            given.erase("id");
            given["dedupeKey"] = key.empty() ? Json(nullptr) : Json(key);
            given["status"] = "open";
            given["createdAt"] = now;
            given["updatedAt"] = now;
            // Sets the key even when the body lacks it, so a task created here without detail
            // stores null and not the empty object complete_task would fill in.
            given["detail"] = value_or_null(body, "detail");
            state.tasks.push_back(complete_task(given, now));
            return envelope_data(state.tasks.back());
        }
        const auto status = stored->at("status");
        // A finished task comes back unchanged unless the body asks to reopen it. Open and snoozed
        // tasks are refreshed either way.
        if (!reopen && (status == "done" || status == "dismissed")) {
            return envelope_data(*stored);
        }
        Json detail = value_or_null(body, "detail");
        const Json document_id = value_or_null(body, "documentId");
        // Must run before the lines below overwrite the stored detail and documentId, because it
        // reads both to build the prior list.
        merge_prior_documents(*stored, detail, document_id);
        (*stored)["type"] = body.at("type");
        (*stored)["title"] = body.at("title");
        (*stored)["detail"] = std::move(detail);
        (*stored)["documentId"] = document_id;
        (*stored)["status"] = "open";
        (*stored)["snoozeUntil"] = nullptr;
        (*stored)["resolution"] = nullptr;
        (*stored)["resolvedBy"] = nullptr;
        (*stored)["resolvedAt"] = nullptr;
        (*stored)["updatedAt"] = now;
        return envelope_data(*stored);
    });
}

PlatformAnswer FakeTasks::handle_resolve(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        // Checked before the lookup, so a bad status gets 400 even when the task does not exist.
        const auto status = text_or_empty(call.body, "status");
        if (status != "done" && status != "dismissed") {
            return envelope_error(400, "status must be done or dismissed");
        }
        auto* task = find_task(state.tasks, call.id);
        if (task == nullptr) {
            return task_not_found(call.id);
        }
        // One value serves both resolvedAt and updatedAt, so the two are equal after a resolve.
        const auto now = now_iso();
        (*task)["status"] = status;
        (*task)["resolution"] = value_or_null(call.body, "resolution");
        (*task)["resolvedBy"] = value_or_null(call.body, "resolvedBy");
        (*task)["resolvedAt"] = now;
        (*task)["updatedAt"] = now;
        (*task)["snoozeUntil"] = nullptr;
        return envelope_data(*task);
    });
}

PlatformAnswer FakeTasks::handle_snooze(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        const auto until = text_or_empty(call.body, "until");
        // The check also serves later calls: wake_due_snoozes must be able to parse the stored
        // text or the task would stay snoozed. A missing value reads as empty text and is refused.
        // A past time is accepted, and the next list, get or counts call opens the task.
        if (!time_ms(until)) {
            return envelope_error(400, "until must be a time");
        }
        auto* task = find_task(state.tasks, call.id);
        if (task == nullptr) {
            return task_not_found(call.id);
        }
        (*task)["status"] = "snoozed";
        (*task)["snoozeUntil"] = until;
        (*task)["updatedAt"] = now_iso();
        return envelope_data(*task);
    });
}

PlatformAnswer FakeTasks::handle_patch(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        auto* task = find_task(state.tasks, call.id);
        if (task == nullptr) {
            return task_not_found(call.id);
        }
        // The detail is replaced whole, not merged, and an explicit null is stored. Other keys in
        // the body are ignored, and updatedAt moves even when no detail is sent.
        if (call.body.contains("detail")) {
            (*task)["detail"] = call.body.at("detail");
        }
        (*task)["updatedAt"] = now_iso();
        return envelope_data(*task);
    });
}

PlatformAnswer FakeTasks::handle_delete(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& call, Organization& state) {
        // Searches by iterator and not through find_task, because erase needs one.
        const auto found = std::ranges::find_if(
            state.tasks, [&](const Json& task) { return task.at("id") == call.id; });
        if (found == state.tasks.end()) {
            return task_not_found(call.id);
        }
        state.tasks.erase(found);
        // The history goes with the task, so a later import under the same id does not inherit it.
        // Runs that name the task are kept.
        state.events.erase(call.id);
        state.threads.erase(call.id);
        return envelope_data(Json{{"id", call.id}, {"deleted", true}});
    });
}

PlatformAnswer FakeTasks::handle_counts(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& /*call*/, Organization& state) {
        // Without this a snooze that has just run out would be missing from the count.
        wake_due_snoozes(state.tasks);
        const auto open = std::ranges::count_if(
            state.tasks, [](const Json& task) { return task.at("status") == "open"; });
        return envelope_data(Json{{"open", open}});
    });
}

// Collects distinct document ids in order of first appearance, from tasks in any status. If one
// task has document "d2" with prior ["d1"] and the next has "d1", the answer is ["d2","d1"].
PlatformAnswer FakeTasks::handle_document_ids(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& /*call*/, Organization& state) {
        Json ids = Json::array();
        auto add = [&ids](const Json& id) {
            if (id.is_string() && std::ranges::find(ids, id) == ids.end()) {
                ids.push_back(id);
            }
        };
        for (const auto& task : state.tasks) {
            add(task.at("documentId"));
            const auto& detail = task.at("detail");
            if (detail.is_object() && detail.contains("priorDocumentIds") &&
                detail.at("priorDocumentIds").is_array()) {
                for (const auto& prior : detail.at("priorDocumentIds")) {
                    add(prior);
                }
            }
        }
        return envelope_data(ids);
    });
}

PlatformAnswer FakeTasks::handle_events(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& call, Organization& state) {
        // Tested before the lookup below, so an unknown id gets 404 and leaves no empty event list
        // behind.
        if (find_task(state.tasks, call.id) == nullptr) {
            return task_not_found(call.id);
        }
        Json list = Json::array();
        for (const auto& event : state.events[call.id]) {
            list.push_back(event);
        }
        return envelope_data(list);
    });
}

PlatformAnswer FakeTasks::handle_event_add(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        if (find_task(state.tasks, call.id) == nullptr) {
            return task_not_found(call.id);
        }
        // The id, task id and time are set here and not taken from the body; the other fields
        // become null when absent. The task's updatedAt does not move.
        Json event{{"id", new_id()},
                   {"taskId", call.id},
                   {"at", now_iso()},
                   {"kind", value_or_null(call.body, "kind")},
                   {"actor", value_or_null(call.body, "actor")},
                   {"summary", value_or_null(call.body, "summary")},
                   {"data", value_or_null(call.body, "data")}};
        state.events[call.id].push_back(event);
        return envelope_data(event);
    });
}

PlatformAnswer FakeTasks::handle_thread_get(const PlatformRequest& request) {
    return with_call(request, false, [&](const Call& call, Organization& state) {
        if (find_task(state.tasks, call.id) == nullptr) {
            return task_not_found(call.id);
        }
        // Looks up without creating, so a task that has no thread yet answers an empty list and
        // the state stays as it was.
        const auto found = state.threads.find(call.id);
        return envelope_data(
            Json{{"messages", found == state.threads.end() ? Json::array() : found->second}});
    });
}

PlatformAnswer FakeTasks::handle_thread_put(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        if (!call.body.contains("messages") || !call.body.at("messages").is_array()) {
            return envelope_error(400, "messages must be a list");
        }
        if (find_task(state.tasks, call.id) == nullptr) {
            return task_not_found(call.id);
        }
        // Replaces the whole conversation, so a client has to send the earlier messages again
        // along with new ones. An empty array is accepted and clears it.
        state.threads[call.id] = call.body.at("messages");
        return envelope_data(Json{{"messages", call.body.at("messages")}});
    });
}

PlatformAnswer FakeTasks::handle_import(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        const auto given = value_or_null(call.body, "task");
        if (!given.is_object() || !given.contains("id") || !given.at("id").is_string() ||
            given.at("id").get_ref<const std::string&>().empty()) {
            return envelope_error(400, "task.id is required");
        }
        const auto id = given.at("id").get<std::string>();
        // Makes a repeated import harmless to stored work: the existing task is returned as it is,
        // and the events and messages sent with the repeat are ignored.
        if (const auto* existing = find_task(state.tasks, id); existing != nullptr) {
            return envelope_data(*existing);
        }
        const auto now = now_iso();
        state.tasks.push_back(complete_task(given, now));
        auto& events = state.events[id];
        if (const auto list = value_or_null(call.body, "events"); list.is_array()) {
            for (const auto& event : list) {
                if (!event.is_object()) {
                    continue;
                }
                // Imported events get new ids and the imported task's id, whatever they carried,
                // but keep their own time when they have one.
                events.push_back(Json{{"id", new_id()},
                                      {"taskId", id},
                                      {"at", event.contains("at") ? event.at("at") : Json(now)},
                                      {"kind", value_or_null(event, "kind")},
                                      {"actor", value_or_null(event, "actor")},
                                      {"summary", value_or_null(event, "summary")},
                                      {"data", value_or_null(event, "data")}});
            }
        }
        // An empty or missing list stores no thread, and reading it later still answers an empty
        // list.
        if (const auto messages = value_or_null(call.body, "messages");
            messages.is_array() && !messages.empty()) {
            state.threads[id] = messages;
        }
        // Still the imported task, since nothing was appended to the tasks after it while the lock
        // is held.
        return envelope_data(state.tasks.back());
    });
}

// Starts a run under an id the client chooses. The taskId is stored as given, without checking
// that such a task exists.
PlatformAnswer FakeTasks::handle_run_start(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        for (const char* key : {"id", "kind"}) {
            if (!call.body.contains(key) || !call.body.at(key).is_string() ||
                call.body.at(key).get_ref<const std::string&>().empty()) {
                return envelope_error(400, std::string(key) + " is required");
            }
        }
        Json run{{"id", call.body.at("id")},
                 {"kind", call.body.at("kind")},
                 {"taskId", value_or_null(call.body, "taskId")},
                 {"documentId", value_or_null(call.body, "documentId")},
                 {"trace", value_or_null(call.body, "trace")},
                 {"status", "running"},
                 {"startedAt", now_iso()}};
        const auto found = std::ranges::find_if(
            state.runs, [&](const Json& kept) { return kept.at("id") == run.at("id"); });
        // The answer leaves the trace out: traces run to megabytes.
        const Json answer{
            {"id", run.at("id")}, {"status", "running"}, {"startedAt", run.at("startedAt")}};
        // Starting an id again replaces the old run whole, so its outcome and end time are gone.
        // The answer was built above because either branch moves the run away.
        if (found != state.runs.end()) {
            *found = std::move(run);
        } else {
            state.runs.push_back(std::move(run));
        }
        return envelope_data(answer);
    });
}

PlatformAnswer FakeTasks::handle_run_end(const PlatformRequest& request) {
    return with_call(request, true, [&](const Call& call, Organization& state) {
        const auto found = std::ranges::find_if(
            state.runs, [&](const Json& run) { return run.at("id") == call.id; });
        if (found == state.runs.end()) {
            return envelope_error(404, "Run not found: " + call.id);
        }
        // Only keys present in the body overwrite, so a taskId given at the start survives an end
        // call that omits it, while an explicit null replaces it. If no status is sent, the run
        // keeps the one it had.
        for (const char* key : {"status", "outcome", "error", "taskId", "trace"}) {
            if (call.body.contains(key)) {
                (*found)[key] = call.body.at(key);
            }
        }
        (*found)["endedAt"] = now_iso();
        return envelope_data(Json{{"id", found->at("id")},
                                  {"status", found->at("status")},
                                  {"endedAt", found->at("endedAt")}});
    });
}

}  // namespace zorvane::fakes
