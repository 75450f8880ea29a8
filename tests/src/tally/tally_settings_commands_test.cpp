// The TallyPrime connection commands through the runner the command line uses, on a real
// data folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_tally.h"
#include "tests/support/command_fixture.h"

namespace zorvane::tally {
namespace {

using ConnectionCommands = testing::CommandFixture;

// The steps share one data folder and run in order, so a reply may depend on what an earlier step
// stored.
TEST_F(ConnectionCommands, SettingsRoundTrip) {
    struct Step {
        std::string command;
        std::string arguments;
        std::string reply;
    };
    // After the four refused tally_set_config calls the configuration still reads localhost and
    // 9000, so a bad value stores nothing, not even the valid host beside it. 70000 does not fit
    // 16 bits; 0 does, and is refused by a separate rule. A company is stored trimmed, and one
    // that is blank or left out clears the setting. tally_status replies with "checked":false
    // throughout, as it only reads the stored status.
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
        {"tally_set_config", R"({"host":"tally-pc","port":0})",
         "error: invalid args `port` for command `tally_set_config`: invalid value: integer "
         "`0`, expected a port from 1 to 65535"},
        {"tally_get_config", "{}", R"(["localhost",9000])"},
        {"tally_set_config", R"({"host":"tally-pc","port":1})", "null"},
        {"tally_get_config", "{}", R"(["tally-pc",1])"},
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
        // The command and its arguments are printed on failure, because several steps repeat a
        // command and the reply alone would not show which one failed.
        EXPECT_EQ(call(step.command, step.arguments), step.reply)
            << step.command << " " << step.arguments;
    }
}

TEST_F(ConnectionCommands, StatusCheckAnswersEmitsAndNotifies) {
    platform::EventHub events;
    std::vector<nlohmann::json> payloads;
    // Only status changes are kept, so other events cannot upset the count below.
    const auto handle = events.subscribe([&](const platform::EmittedEvent& event) {
        if (event.event == "tally-status-changed") {
            payloads.push_back(event.payload);
        }
    });
    std::vector<std::string> notifications;
    // The context gets a pointer to a local hub, and the callback below holds a reference to a
    // local list. Both must stay alive for as long as commands run.
    context->events = &events;
    context->notify = [&](std::string_view title, std::string_view body) {
        notifications.push_back(std::string(title) + ": " + std::string(body));
    };
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    // Points the program at the fake's port. The reply is asserted, since each later check would
    // otherwise go to the default address.
    ASSERT_EQ(call("tally_set_config",
                   R"({"host":"127.0.0.1","port":)" + std::to_string((*fake)->port()) + "}"),
              "null");

    EXPECT_EQ(call("tally_check_status"), R"({"running":true,"company":null,"checked":true})");
    // Returns the result the check has just stored, without contacting TallyPrime again.
    EXPECT_EQ(call("tally_status"), R"({"running":true,"company":null,"checked":true})");
    (*fake)->stop();
    // The fake has stopped, so this check finds the connection lost: it emits an event and sends
    // the notification.
    EXPECT_EQ(call("tally_check_status"), R"({"running":false,"company":null,"checked":true})");
    // The same check once more. The reply is equal, but nothing changed, so it must add neither an
    // event nor a notification.
    EXPECT_EQ(call("tally_check_status"), R"({"running":false,"company":null,"checked":true})");
    events.unsubscribe(handle);

    // Three checks give two events: the first check and the loss.
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0],
              nlohmann::json::parse(R"({"running":true,"company":null,"checked":true})"));
    EXPECT_EQ(payloads[1],
              nlohmann::json::parse(R"({"running":false,"company":null,"checked":true})"));
    // One notification in all, for the loss; coming online is only emitted as an event.
    EXPECT_EQ(notifications, std::vector<std::string>{"Zorvane: TallyPrime is not reachable"});
}

}  // namespace
}  // namespace zorvane::tally
