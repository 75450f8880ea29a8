/*
 * Checks how the program learns whether TallyPrime is reachable and when it tells the user. A
 * TallyState keeps the last status; an explicit check and the outcome of an ordinary call both
 * update it and report whether to announce a change or notify a loss. Those tests walk through
 * ordered steps on one state, since each expectation depends on the step before. The remaining
 * tests send real requests to a fake TallyPrime, through the request runner and through the export
 * and import runners, and compare the answers with the recorded entries.
 */
#include "src/tally/status_check.h"

#include <gtest/gtest.h>

#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "tally_client/client/client_operations.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/tally/gateway_harness.h"
#include "tests/support/closed_port.h"

namespace zorvane::tally {
namespace {

TEST(StatusCheck, AnnouncesChangesAndTheFirstCheckAndNotifiesOnlyALostTally) {
    Harness harness;
    harness.relay_available = false;
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    const auto up_port = (*fake)->port();
    // A loopback port on which nothing listens, so a check against it fails to connect.
    const auto down_port = testing::closed_loopback_port();

    TallyState state(harness.clock);
    write_tally_company(state, "Acme");
    struct Step {
        std::uint16_t port;
        bool running;
        bool announce;
        bool notify_lost;
    };
    // The order matters, as each row is judged against the status the row above left. Going from
    // down to up is announced without a notification; only going from up to down sets notify_lost.
    const Step steps[] = {
        {down_port, false, true, false},  // first check: announced, no notification
        {down_port, false, false, false}, {up_port, true, true, false},
        {up_port, true, false, false},    {down_port, false, true, true},  // lost after being up
    };
    for (const auto& step : steps) {
        // Changing the port does not reset the stored status. If it did, the second step would
        // count as a first check and be announced again.
        write_tally_config(state, "127.0.0.1", step.port);
        const auto outcome = check_tally_status(state, harness.runtime);
        // The fields are running, company and checked. The last is true from the first check on,
        // even when TallyPrime is down.
        EXPECT_EQ(outcome.status, (TallyStatusResult{step.running, "Acme", true}));
        EXPECT_EQ(outcome.announce, step.announce);
        EXPECT_EQ(outcome.notify_lost, step.notify_lost);
        // The outcome's status must also be the one stored, because later readers take it from the
        // state without a new check.
        EXPECT_EQ(read_tally_status(state), outcome.status);
    }
    // Each check is logged as a call of its own, including those that changed nothing.
    ASSERT_EQ(harness.entries.size(), 5u);
    EXPECT_EQ(harness.entries[0].operation, "tally_check_status");
    EXPECT_EQ(harness.entries[0].call, "test_connection");
    EXPECT_EQ(harness.entries[0].timeout_ms, 10000);
}

TEST(StatusCheck, AnyCallsOutcomeMovesTheStatusAsACheckWould) {
    // No harness is needed: the outcome is passed in directly and nothing is sent.
    platform::ManualClock clock;
    TallyState state(clock);
    write_tally_company(state, "Acme");
    struct Step {
        bool reachable;
        bool announce;
        bool notify_lost;
    };
    // These steps start with a success, where the check test starts with a failure. Either way the
    // first outcome is announced, since the state was "not checked" before, and repeats stay
    // silent.
    const Step steps[] = {
        {true, true, false},    // the first outcome leaves "not checked"
        {true, false, false},   // nothing changed
        {false, true, true},    // a connection failure after success: offline, notified
        {false, false, false},  // still offline
        {true, true, false},    // the next answer: online again
    };
    for (const auto& step : steps) {
        const auto outcome = record_tally_reachability(state, step.reachable);
        EXPECT_EQ(outcome.status, (TallyStatusResult{step.reachable, "Acme", true}));
        EXPECT_EQ(outcome.announce, step.announce);
        EXPECT_EQ(outcome.notify_lost, step.notify_lost);
        EXPECT_EQ(read_tally_status(state), outcome.status);
    }
}

TEST(RequestRunner, GetGroupsThroughTheRelayReachesAnIpv4OnlyTallyByLocalhost) {
    Harness harness;
    // Port 0 lets the system choose a free port. With IPv6 off, a client that tries only ::1 for
    // "localhost" would find nobody, so the IPv4 address has to be tried as well.
    auto fake = fakes::FakeTally::start({.port = 0, .listen_on_ipv6 = false});
    ASSERT_TRUE(fake.has_value());
    auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
    ASSERT_TRUE(companies.has_value()) << companies.error();
    fakes::FakeCompanyModel model(std::move(*companies));
    // From here on the fake answers from the company model, so get_groups receives real group data
    // to parse.
    model.serve_on(**fake);

    const auto company = model.company("ACME Traders");
    ASSERT_TRUE(company.has_value());
    TallyConnection connection{"localhost", (*fake)->port(), company->name};
    auto gateway = tally_client_from_config(tally_config_with_timeout(connection, master_timeout),
                                            "fetch_groups");
    ASSERT_TRUE(gateway.has_value());
    const auto groups = run_tally_request(
        *gateway, "get_groups",
        [](const tally_client::TallyClient& client) { return tally_client::get_groups(client); },
        harness.runtime);
    ASSERT_TRUE(groups.has_value()) << tally_client::describe_tally_error(groups.error());
    EXPECT_FALSE(groups->empty());

    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.outcome, "ok");
    EXPECT_EQ(entry.target, "localhost:" + std::to_string((*fake)->port()));
    ASSERT_TRUE(entry.request_xml.has_value());
    // The client library writes the type in capitals, and the request is recorded exactly as it
    // was sent.
    EXPECT_NE(entry.request_xml->find("<TYPE>COLLECTION</TYPE>"), std::string::npos)
        << *entry.request_xml;
    ASSERT_TRUE(entry.response_excerpt.has_value());
    // Finding a parsed group's name in the excerpt ties the captured answer to the one the caller
    // received.
    EXPECT_NE(entry.response_excerpt->find(groups->front().name), std::string::npos);
    EXPECT_GT(entry.response_bytes.value_or(0), 0);
}

TEST(ExportImportRunners, SendTheEnvelopeAsOnePostXmlCall) {
    Harness harness;
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    // The connection names no company, so the company in the entry further down can only come from
    // the request.
    const TallyConnection connection{"127.0.0.1", (*fake)->port(), std::nullopt};
    const auto request =
        build_collection_request("A&B", "VorlanCompanyGuid", "Company", "GUID", std::nullopt);
    // Checked first because the later expectation of "A&amp;B" depends on the builder having
    // escaped the name.
    ASSERT_NE(request.find("<SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY>"), std::string::npos);

    const auto answer = run_export_request(connection, request, harness.runtime);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, "<ENVELOPE></ENVELOPE>");
    // One call makes exactly one request, with no retry and no extra query before it.
    ASSERT_EQ((*fake)->request_count(), 1u);
    EXPECT_EQ((*fake)->requests()[0].text, request);
    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.operation, "export");
    EXPECT_EQ(entry.call, "post_xml");
    EXPECT_EQ(entry.company, "A&amp;B");
    EXPECT_EQ(entry.request_xml, request);
    EXPECT_EQ(entry.response_excerpt, "<ENVELOPE></ENVELOPE>");
    // The opening tag has 10 characters and the closing tag 11. The fake's answer takes one byte
    // for each, hence 21.
    EXPECT_EQ(entry.response_bytes, 21);
    // Exports get 120 seconds, far more than the 10 seconds of a status check.
    EXPECT_EQ(entry.timeout_ms, 120000);
    EXPECT_EQ(harness.last_log_line()["message"], "export post_xml");

    // Nothing listens on this port, so the import fails before any answer exists.
    const TallyConnection closed{"127.0.0.1", testing::closed_loopback_port(), std::nullopt};
    const auto refused = run_import_request(closed, request, harness.runtime);
    ASSERT_FALSE(refused.has_value());
    // The runner returns its error as text. A refused connection reads as a connection error here,
    // unlike the HTTP 502 text that run_tally_request gives through the relay.
    EXPECT_TRUE(refused.error().starts_with("Connection error: ")) << refused.error();
    const auto& failed = harness.entries.at(1);
    EXPECT_EQ(failed.operation, "import");
    EXPECT_EQ(failed.outcome, "failed");
    // The request is still recorded in full when the call fails; only the response fields stay
    // empty.
    EXPECT_EQ(failed.request_xml, request);
    EXPECT_FALSE(failed.response_bytes.has_value());
    EXPECT_FALSE(failed.response_excerpt.has_value());
}

}  // namespace
}  // namespace zorvane::tally
