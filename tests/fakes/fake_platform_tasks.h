// The task side of the platform double: an organization's tasks, their events and
// conversation threads, and the agent run records, under "/api/{org}/sablewick/tasks" and
// "/api/{org}/sablewick/runs", in the platform's {data, error} envelope.
//
// Every call needs a bearer token the double issued (else 401) and an organization the
// double's organization list holds (else 404). An upsert finds the organization's task by
// its trimmed dedupe key as the program's own task table does: a done or dismissed task is
// left alone unless `reopen`; any other is updated and opened again, and its earlier
// document joins `detail.priorDocumentIds`. Lists and counts first reopen snoozed tasks
// whose time has come. An import keeps the task's id, status and times and is idempotent by
// task id. Times are UTC texts with milliseconds and "Z".
//
// Tests seed and read the state through `set_state` and `dump` (the control path
// "/__control/tasks"). One lock guards the model; every member may be called from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;
class FakeOrganizations;

// Times as the double writes them (UTC, milliseconds, "Z") and reads them (an offset or "Z",
// any fraction), for every area of the double.
[[nodiscard]] std::string fake_iso_time(std::int64_t ms);
[[nodiscard]] std::optional<std::int64_t> fake_time_ms(std::string_view text);

class FakeTasks {
  public:
    FakeTasks(const FakeOAuth& oauth, const FakeOrganizations& organizations)
        : oauth_(oauth), organizations_(organizations) {}

    // Replaces one organization's tasks, events (a list of events, each with its `taskId`)
    // and threads (task id → list of messages); its runs stay. Missing task keys are filled
    // in (a new id, "open", now).
    void set_state(const std::string& org, const nlohmann::ordered_json& tasks,
                   const nlohmann::ordered_json& events, const nlohmann::ordered_json& threads);
    // {tasks, events, threads, runs} of one organization.
    [[nodiscard]] nlohmann::ordered_json dump(const std::string& org) const;

    [[nodiscard]] PlatformAnswer handle_list(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_get(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_upsert(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_resolve(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_snooze(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_patch(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_delete(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_counts(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_document_ids(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_events(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_event_add(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_thread_get(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_thread_put(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_import(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_run_start(const PlatformRequest& request);
    [[nodiscard]] PlatformAnswer handle_run_end(const PlatformRequest& request);

  private:
    struct Organization {
        // In the order they were created.
        std::vector<nlohmann::ordered_json> tasks;
        std::map<std::string, std::vector<nlohmann::ordered_json>, std::less<>> events;
        std::map<std::string, nlohmann::ordered_json, std::less<>> threads;
        std::vector<nlohmann::ordered_json> runs;
    };

    // Checks the token, the organization and (when wanted) the JSON body, then runs `body`
    // with the call and the organization's state under the lock.
    template <typename Body>
    [[nodiscard]] PlatformAnswer with_call(const PlatformRequest& request, bool wants_body,
                                           Body body);

    const FakeOAuth& oauth_;
    const FakeOrganizations& organizations_;
    mutable std::mutex lock_;
    std::map<std::string, Organization, std::less<>> organizations_state_;
};

}  // namespace zorvane::fakes
