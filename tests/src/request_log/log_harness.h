// A documents database in a temporary folder, a saved session the platform double knows,
// and helpers to put rows in and read them back, for the request log's tests.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/auth/stored_session.h"
#include "src/documents/documents_db.h"
#include "src/documents/sqlite_connection.h"
#include "src/request_log/request_log.h"
#include "src/request_log/request_log_store.h"
#include "src/request_log/request_log_upload.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/temp_folder.h"

namespace zorvane::request_log {

// Every clock in the harness returns this instant (epoch milliseconds), so ages and expiry times
// are exact differences from it and no test depends on the real time.
inline constexpr std::int64_t kNow = 1'800'000'000'000;

// The constructor checks with EXPECT because ASSERT returns from the function, which a constructor
// does not allow.
struct LogHarness {
    LogHarness() {
        auto opened = documents::init_documents_db(folder.path());
        EXPECT_TRUE(opened.has_value());
        documents = std::move(*opened);
        // The clock is set before the session is saved, so the expiry below is judged against kNow
        // and not the machine's time.
        auth.wall_clock_ms = [] { return kNow; };
        auto started = fakes::FakePlatform::start();
        EXPECT_TRUE(started.has_value());
        platform = std::move(*started);
        // The platform double issues the tokens itself, so the bearer token an upload carries is
        // one it knows.
        const auto tokens = platform->oauth().issue_tokens("client-a");
        auth::StoredSession session;
        session.access_token = tokens.access_token;
        session.refresh_token = tokens.refresh_token;
        // One hour ahead of kNow. It has to be well over a minute: a session with 60,000 ms left
        // already counts as due and nothing is uploaded.
        session.expires_at_ms = kNow + 3'600'000;
        session.client_id = "client-a";
        session.api_origin = platform->origin();
        EXPECT_TRUE(auth::save_stored_session(access(), session).has_value());
    }

    auth::SessionAccess access() { return auth::SessionAccess{auth, folder.path()}; }
    // Builds a new context on each call from the harness's current members, so a test can change
    // the company map or the saved session between two passes.
    UploadContext context() {
        return UploadContext{.pool = *documents->pool,
                             .organizations = documents->company_organizations,
                             .session = access(),
                             .wall_clock_ms = [] { return kNow; },
                             .connect_timeout = std::chrono::seconds(5),
                             .request_timeout = std::chrono::seconds(60),
                             .stop = {}};
    }

    // Stores an entry whose answer text makes its stored JSON about `bytes` long.
    void add(const std::string& id, std::optional<std::string> company, std::int64_t finished,
             std::size_t bytes = 1024) {
        tally::TallyRequestLogEntry entry;
        entry.id = id;
        entry.company = std::move(company);
        entry.finished_at_ms = finished;
        entry.outcome = "ok";
        // About 400 bytes are set aside for the other JSON fields: 1024 gives 624 letters. At 400
        // or less the subtraction would reach zero or wrap round, as the size is unsigned, so one
        // letter is used instead.
        entry.response_excerpt = std::string(bytes > 400 ? bytes - 400 : 1, 'x');
        // A failed ASSERT leaves this helper and marks the test as failed, but the calling test
        // goes on.
        ASSERT_TRUE(store_request_log_entry(*documents->pool, entry).has_value());
    }

    // Puts a row in as it is, bypassing the store's own cut.
    void add_raw(const std::string& id, const std::string& company, std::int64_t finished,
                 const std::string& json) {
        // The columns come from the arguments and not from the JSON, so the text may be broken or
        // hold no id at all. The row starts as pending, with uploaded = 0.
        auto connection = documents->pool->acquire();
        ASSERT_TRUE(connection.has_value());
        auto statement = (*connection)->prepare(
            "INSERT INTO tally_requests (id, company, finished_at_ms, entry_json, uploaded) "
            "VALUES (?, ?, ?, ?, 0)");
        ASSERT_TRUE(statement.has_value());
        ASSERT_TRUE(statement
                        ->bind_all({std::string_view(id), std::string_view(company), finished,
                                    std::string_view(json)})
                        .has_value());
        ASSERT_TRUE(statement->run().has_value());
    }

    // Gives 0 for a pending row, 1 for an uploaded one and nothing when no row has this id, which
    // lets a test tell a pruned row from one still waiting.
    std::optional<std::int64_t> uploaded(const std::string& id) {
        auto connection = documents->pool->acquire();
        auto statement =
            (*connection)->prepare("SELECT uploaded FROM tally_requests WHERE id = ?");
        (void)statement->bind(1, std::string_view(id));
        auto stepped = statement->step();
        if (!stepped || !*stepped) {
            return std::nullopt;
        }
        return statement->row().integer("uploaded").value();
    }

    // An id without a row gives an empty string.
    std::string stored_text(const std::string& id) {
        return read_entry_text(*documents->pool, id).value().value_or("");
    }

    // One number per upload, in the order the platform lists them: 250 small rows give {200, 50}.
    std::vector<std::size_t> upload_sizes() {
        std::vector<std::size_t> sizes;
        for (const auto& upload : platform->request_log().uploads()) {
            sizes.push_back(upload.entries.size());
        }
        return sizes;
    }

    // Declared first and so destroyed last: the database and the platform double are gone before
    // the folder is.
    testing::TempFolder folder;
    std::unique_ptr<documents::DocumentsState> documents;
    auth::AuthState auth;
    std::unique_ptr<fakes::FakePlatform> platform;
};

// Passes every 20 ms on the fixed wall clock.
inline RequestLogOptions fast_options() {
    RequestLogOptions options;
    options.interval = std::chrono::milliseconds(20);
    options.wall_clock_ms = [] { return kNow; };
    return options;
}

// Pads the number to twelve digits, so 7 ends in 000000000007. The text is 36 characters and a
// terminator, within the 40 bytes, and ids of one length keep the stored entries equal in size.
inline std::string id_of(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return text;
}

}  // namespace zorvane::request_log
