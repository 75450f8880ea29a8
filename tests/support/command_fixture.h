// A test fixture for command bodies: a fresh data folder, an AppContext set up on it the way
// every mode sets it up, and `call`, which runs one command through the same runner
// `zorvane call` uses (the command table, the dispatcher, the pool for asynchronous ones).
// Tests that use it link zorvane_app.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "src/applog/app_log.h"
#include "src/app/app_context.h"
#include "src/app/call_command.h"
#include "src/app/setup_app.h"
#include "src/platform/opener.h"
#include "tests/support/temp_folder.h"

namespace zorvane::testing {

class CommandFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        context = std::make_unique<app::AppContext>(log, make_opener());
        ASSERT_TRUE(app::setup_app(*context, {data.path()}).has_value());
    }

    // The opener the context gets; a test that records reveals overrides it.
    virtual std::unique_ptr<platform::Opener> make_opener() {
        return std::make_unique<platform::HeadlessOpener>();
    }

    // The reply text on success, "error: <message>" on failure.
    std::string call(const std::string& command, const std::string& arguments = "{}") {
        const auto reply = app::call_command(*context, command, arguments);
        return reply ? *reply : "error: " + reply.error();
    }

    TempFolder data;
    applog::AppLog log;
    std::unique_ptr<app::AppContext> context;
};

}  // namespace zorvane::testing
