// The synchronous commands of the TallyPrime connection and the documents queue, through
// the runner the command line uses, on a real data folder.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/lib/call_command.h"
#include "src/lib/setup_app.h"
#include "src/platform/opener.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::lib {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh data folder and a context that has been through setup_app, so no setting
// or queue state carries over from one test to the next.
class SyncCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        context = std::make_unique<AppContext>(log, std::make_unique<platform::HeadlessOpener>());
        ASSERT_TRUE(setup_app(*context, {data.path()}).has_value());
    }

    // The reply text on success, "error: <message>" on failure.
    std::string call(const std::string& command, const std::string& arguments = "{}") {
        // Success and failure are folded into one string so that a table can compare either with a
        // single equality. JSON text cannot begin with the bare word error, so the prefix keeps
        // the two apart.
        const auto reply = call_command(*context, command, arguments);
        return reply ? *reply : "error: " + reply.error();
    }

    // Members are destroyed in reverse order, so the context goes first, while the log and the
    // folder it was set up with still exist. Keep it declared last.
    testing::TempFolder data;
    applog::AppLog log;
    std::unique_ptr<AppContext> context;
};

TEST_F(SyncCommands, ConnectionSettingsRoundTrip) {
    struct Step {
        std::string command;
        std::string arguments;
        std::string reply;
    };
    // The steps share one context and their order matters: a getter's reply depends on the setters
    // before it. Port 70000 is above 65535, the top of a u16, and is refused, while port 0 is
    // accepted and read back. A company of blanks and a missing company key both clear the stored
    // name, but a number in its place is an error. The status keeps `checked` false throughout,
    // since no step runs a check.
    const Step steps[] = {
        {"tally_get_config", "{}", R"(["localhost",9000])"},
        {"tally_get_company", "{}", "null"},
        {"tally_status", "{}", R"({"running":false,"company":null,"checked":false})"},
        {"tally_set_config", R"({"host":"h"})",
         "error: invalid args `port` for command `tally_set_config`: command tally_set_config "
         "missing required key port"},
        {"tally_set_config", R"({"host":"tally-pc","port":70000})",
         "error: invalid args `port` for command "
         "`tally_set_config`: invalid value: integer "
         "`70000`, expected u16"},
        {"tally_set_config", R"({"host":"a b","port":9000})",
         "error: Invalid TallyPrime host \"a b\": enter a host name or an IP address, such as "
         "localhost or "
         "192.168.1.20"},
        {"tally_set_config", R"({"host":"tally-pc","port":0})", "null"},
        {"tally_get_config", "{}", R"(["tally-pc",0])"},
        {"tally_set_company", R"({"company":"  Sharma Traders  "})", "null"},
        {"tally_get_company", "{}", R"("Sharma Traders")"},
        {"tally_status", "{}", R"({"running":false,"company":"Sharma Traders","checked":false})"},
        {"tally_set_company", R"({"company":"   "})", "null"},
        {"tally_get_company", "{}", "null"},
        {"tally_set_company", R"({"company":"X"})", "null"},
        {"tally_set_company", "{}", "null"},
        {"tally_get_company", "{}", "null"},
        {"tally_set_company", R"({"company":5})",
         "error: invalid args `company` for command `tally_set_company`: invalid type: integer "
         "`5`, expected a "
         "string"},
    };
    for (const auto& step : steps) {
        // EXPECT lets the table run on after a mismatch, so one wrong setter can also make the
        // getters after it fail. Look at the first failure.
        EXPECT_EQ(call(step.command, step.arguments), step.reply)
            << step.command << " " << step.arguments;
    }
}

TEST_F(SyncCommands, OrganizationsAreTrimmedAndBlankChangesNothing) {
    // This refers to the context's own store, so the lookups below see what each command has just
    // changed.
    auto& organizations = context->documents->company_organizations;
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"  Acme Ltd  ","organizationId":" org-1 "})"),
              "null");
    EXPECT_EQ(organizations.find("Acme Ltd"), "org-1");
    // The stored key is trimmed but keeps its case, so the lower-case spelling finds nothing.
    EXPECT_EQ(organizations.find("acme ltd"), std::nullopt);
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"Acme Ltd","organizationId":"org-2"})"),
              "null");
    // A blank id replies null like a success and leaves org-2 in place. Leaving the key out, as
    // the call after the next check does, is an error instead.
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"Acme Ltd","organizationId":"   "})"),
              "null");
    EXPECT_EQ(organizations.find("Acme Ltd"), "org-2");
    EXPECT_TRUE(call("documents_set_company_organization", R"({"company":"Acme Ltd"})")
                    .starts_with("error: "));
    EXPECT_EQ(call("documents_clear_company_organizations"), "null");
    EXPECT_TRUE(organizations.snapshot().empty());
    // Clearing a store that is already empty succeeds as well.
    EXPECT_EQ(call("documents_clear_company_organizations"), "null");
}

TEST_F(SyncCommands, PauseResumeAndModelSettingsWakeTheWorkerOnce) {
    auto& state = *context->documents;
    EXPECT_EQ(call("document_queue_pause"), "null");
    EXPECT_EQ(call("document_queue_pause"), "null");
    EXPECT_TRUE(state.documents_worker_paused.load());
    // A wait of 0ms only polls: it reports whether a signal is pending, and a signal it reports is
    // used up. Each later check therefore sees only what was signalled since the one before it.
    EXPECT_FALSE(state.document_queue_notify->wait_for(0ms));  // pausing wakes nobody

    // New model settings signal the worker but do not lift the pause, so the flag must still be
    // set afterwards.
    EXPECT_EQ(call("documents_set_llm_config", R"({"anything":1})"), "null");
    EXPECT_TRUE(state.documents_worker_paused.load());
    EXPECT_TRUE(state.document_queue_notify->wait_for(0ms));

    EXPECT_EQ(call("document_queue_resume"), "null");
    EXPECT_EQ(call("document_queue_resume"), "null");
    EXPECT_FALSE(state.documents_worker_paused.load());
    EXPECT_TRUE(state.document_queue_notify->wait_for(0ms));   // two signals before a wait
    EXPECT_FALSE(state.document_queue_notify->wait_for(0ms));  // count as one
}

TEST(SetupApp, ReadsSettingsAndRefusesAnUnwritableDataFolder) {
    testing::TempFolder data;
    testing::write_file(
        data / "settings.json",
        R"({"settings":{"tallyHost":" tally-pc ","tallyPort":9999,"tallyCompany":" Acme "}})");
    applog::AppLog log;
    AppContext context(log, std::make_unique<platform::HeadlessOpener>());
    ASSERT_TRUE(setup_app(context, {data.path()}).has_value());
    // The host and company in the file have blanks around them and must arrive trimmed.
    EXPECT_EQ(context.tally.connection(), (tally::TallyConnection{"tally-pc", 9999, "Acme"}));
    ASSERT_TRUE(context.documents);

    // An ordinary file stands where the folder should be, so nothing can be created beneath it.
    // Set-up must then return an error and leave `documents` empty.
    testing::TempFolder blocked;
    testing::write_file(blocked / "file", "a file where the data folder should be");
    AppContext refused(log, std::make_unique<platform::HeadlessOpener>());
    const auto result = setup_app(refused, {blocked / "file"});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("documents init failed: ")) << result.error();
    EXPECT_FALSE(refused.documents);
}

}  // namespace
}  // namespace zorvane::lib

namespace zorvane::lib {
namespace {

TEST_F(SyncCommands, StatusCheckAnswersEmitsAndNotifies) {
    platform::EventHub events;
    std::vector<nlohmann::json> payloads;
    // Other events may pass through the same hub, so only the status event is collected.
    const auto handle = events.subscribe([&](const platform::EmittedEvent& event) {
        if (event.event == "tally-status-changed") {
            payloads.push_back(event.payload);
        }
    });
    std::vector<std::string> notifications;
    context->events = &events;
    context->notify = [&](std::string_view title, std::string_view body) {
        notifications.push_back(std::string(title) + ": " + std::string(body));
    };
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    // The double picks its port when it starts, so the port has to be read from it and put into
    // the settings before the first check.
    ASSERT_EQ(call("tally_set_config",
                   R"({"host":"127.0.0.1","port":)" + std::to_string((*fake)->port()) + "}"),
              "null");

    EXPECT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    // The plain status command now returns what the check found, with `checked` true.
    EXPECT_EQ(call("tally_status"), R"({"running":true,"company":null,"checked":true})");
    (*fake)->stop();
    // The double has stopped but the settings still name its port, so this check finds nobody
    // there. The second one finds the same state again.
    EXPECT_EQ(call("tally_check_status"), R"({"running":false,"company":null,"checked":true})");
    EXPECT_EQ(call("tally_check_status"), R"({"running":false,"company":null,"checked":true})");
    events.unsubscribe(handle);

    // Three checks give two events, because the third changes nothing: not running to running,
    // running to not running, then no change.
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0],
              nlohmann::json::parse(R"({"running":true,"company":null,"checked":true})"));
    EXPECT_EQ(payloads[1],
              nlohmann::json::parse(R"({"running":false,"company":null,"checked":true})"));
    // Only the loss of the connection notifies the user. Coming up sends an event but no
    // notification, and staying down repeats neither.
    EXPECT_EQ(notifications, std::vector<std::string>{"Zorvane: TallyPrime is not reachable"});
}

}  // namespace
}  // namespace zorvane::lib
