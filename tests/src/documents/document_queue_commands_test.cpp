// The documents-queue commands through the runner the command line uses, on a real data
// folder.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/command_fixture.h"

namespace zorvane::documents {
namespace {

using namespace std::chrono_literals;

using QueueCommands = testing::CommandFixture;

TEST_F(QueueCommands, OrganizationsAreTrimmedAndBlankChangesNothing) {
    auto& organizations = context->documents->company_organizations;
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"  Acme Ltd  ","organizationId":" org-1 "})"),
              "null");
    // The stored key and value are the trimmed ones. Case is kept, so the lookup of "acme ltd" on
    // the next line finds nothing.
    EXPECT_EQ(organizations.find("Acme Ltd"), "org-1");
    EXPECT_EQ(organizations.find("acme ltd"), std::nullopt);
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"Acme Ltd","organizationId":"org-2"})"),
              "null");
    // An organizationId of blanks still answers null, but it neither overwrites nor removes the
    // entry, so org-2 from the call before stays.
    EXPECT_EQ(call("documents_set_company_organization",
                   R"({"company":"Acme Ltd","organizationId":"   "})"),
              "null");
    EXPECT_EQ(organizations.find("Acme Ltd"), "org-2");
    // Leaving the key out differs from sending blanks: the runner answers text that starts with
    // "error: ".
    EXPECT_TRUE(call("documents_set_company_organization", R"({"company":"Acme Ltd"})")
                    .starts_with("error: "));
    EXPECT_EQ(call("documents_clear_company_organizations"), "null");
    EXPECT_TRUE(organizations.snapshot().empty());
    // Clearing is repeatable: a second call on the empty map succeeds too.
    EXPECT_EQ(call("documents_clear_company_organizations"), "null");
}

TEST_F(QueueCommands, PauseResumeAndModelSettingsWakeTheWorkerOnce) {
    auto& state = *context->documents;
    EXPECT_EQ(call("document_queue_pause"), "null");
    EXPECT_EQ(call("document_queue_pause"), "null");
    EXPECT_TRUE(state.documents_worker_paused.load());
    EXPECT_FALSE(state.document_queue_notify->wait_for(0ms));  // pausing wakes nobody

    // Saving the model settings signals the worker but does not lift the pause, so the flag and
    // the signal are checked separately.
    EXPECT_EQ(call("documents_set_llm_config", R"({"anything":1})"), "null");
    EXPECT_TRUE(state.documents_worker_paused.load());
    // A successful wait uses up the signal. Without this wait, the check after the resumes could
    // pass on the signal left by the settings command.
    EXPECT_TRUE(state.document_queue_notify->wait_for(0ms));

    EXPECT_EQ(call("document_queue_resume"), "null");
    EXPECT_EQ(call("document_queue_resume"), "null");
    EXPECT_FALSE(state.documents_worker_paused.load());
    EXPECT_TRUE(state.document_queue_notify->wait_for(0ms));   // two signals before a wait
    EXPECT_FALSE(state.document_queue_notify->wait_for(0ms));  // count as one
}

}  // namespace
}  // namespace zorvane::documents
