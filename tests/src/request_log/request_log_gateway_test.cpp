// A real gateway call reaches the request log and, with a session and an organization for
// its company, the platform.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/request_log/request_log.h"
#include "tally_client/client/client_operations.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"
#include "tests/src/request_log/log_harness.h"
#include "tests/src/tally/gateway_harness.h"

namespace zorvane::request_log {
namespace {

// Counts pending and uploaded rows alike.
std::int64_t row_count(documents::ConnectionPool& pool) {
    auto connection = pool.acquire();
    auto statement = (*connection)->prepare("SELECT count(*) AS rows FROM tally_requests");
    (void)statement->step();
    return statement->row().integer("rows").value();
}

TEST(RequestLogEndToEnd, GetGroupsThroughTheGatewayIsStoredAndUploadedInOnePass) {
    LogHarness harness;
    // The organization is set before the log exists, so a pass that finds the entry can already
    // place it.
    harness.documents->company_organizations.set("ACME Traders", "org_acme");
    auto log = std::make_shared<RequestLog>(
        *harness.documents, harness.auth, harness.folder.path(),
        fast_options());

    tally::Harness gateway;
    // Within the week the age prune keeps.
    gateway.wall_ms = kNow - 1000;
    // The lambda holds its own shared copy of the log, so the log stays alive for the installed
    // sender even after the test drops its handle.
    gateway.request_log.install(
        [log](tally::TallyRequestLogEntry entry) { log->send(std::move(entry)); });
    auto fake = fakes::FakeTally::start();
    ASSERT_TRUE(fake.has_value());
    auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
    ASSERT_TRUE(companies.has_value());
    fakes::FakeCompanyModel model(std::move(*companies));
    model.serve_on(**fake);

    const auto groups = tally::run_tally_request(
        gateway.gateway((*fake)->port(), "ACME Traders"), "get_groups",
        [](const tally_client::TallyClient& client) { return tally_client::get_groups(client); },
        gateway.runtime);
    ASSERT_TRUE(groups.has_value());
    // The entry has to be in the database before it is counted, hence the flush first. A pass that
    // has already uploaded the row does not change the count of 1.
    log->flush();
    EXPECT_EQ(row_count(*harness.documents->pool), 1);

    // The loop's first pass comes one interval later.
    for (int attempt = 0; attempt < 500 && harness.platform->request_log().uploads().empty();
         ++attempt) {
        // Polls for at most 500 x 10 ms, about five seconds, and stops as soon as an upload
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto sent = harness.platform->request_log().entries("org_acme");
    // ASSERT and not EXPECT, since the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    // Parsed from what the platform received, so these checks cover the whole path from the
    // gateway call through the database to the upload.
    const auto entry = nlohmann::json::parse(sent[0]);
    EXPECT_EQ(entry["company"], "ACME Traders");
    EXPECT_EQ(entry["call"], "get_groups");
    EXPECT_EQ(entry["outcome"], "ok");
    log.reset();
}

}  // namespace
}  // namespace zorvane::request_log
