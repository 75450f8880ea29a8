// The set-up of the extraction and worker tests: a real data folder and documents database,
// the platform double answering the model and holding a session, the real PDF helper, a
// manual clock for the waits and an event hub whose events the test reads back.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/auth/stored_session.h"
#include "src/documents/blob_store.h"
#include "src/documents/pool_statements.h"
#include "src/app/app_context.h"
#include "src/platform/clock.h"
#include "src/platform/event_hub.h"
#include "src/processing/document_extraction.h"
#include "tests/fakes/fake_platform.h"
#include "tests/src/documents/documents_fixture.h"
#include "tests/support/command_fixture.h"
#include "tests/support/double_session.h"

namespace zorvane::testing {

// Builds the surroundings in which a document can be extracted without the real service, and reads
// back what the extraction left. `SetUp` fills the application context, makes `env` from it and
// then puts the manual clock in; tests pass `env` to the extraction or to a worker. `store` and
// `sign_in` prepare the input, and the reading helpers query the database, the log file, the
// recorded events and the double's requests. Events may arrive from a worker's thread, so they are
// kept under a lock.
class DocumentProcessingFixture : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        ASSERT_TRUE(context->documents);
        auto started = fakes::FakePlatform::start();
        ASSERT_TRUE(started.has_value());
        platform = std::move(*started);
        context->pdf_helper.program = ZORVANE_PDF_HELPER;
        context->extraction_client.total_timeout = std::chrono::seconds(20);
        // The helper program, the time-out and the hub are set before `env` is made from the
        // context below.
        context->events = &hub;
        // The callback runs on whichever thread emits the event and captures `this`, so it has to
        // be unsubscribed before the fixture is destroyed.
        subscription = hub.subscribe([this](const platform::EmittedEvent& event) {
            std::lock_guard guard(events_lock);
            events.push_back(event);
        });
        env = app::document_processing(*context);
        env.clock = &clock;
    }

    void TearDown() override { hub.unsubscribe(subscription); }

    // A session the double issued.
    void sign_in() {
        // The session ends 3,600,000 ms, one hour, after the wall clock's now. The manual clock
        // plays no part in its expiry.
        ASSERT_TRUE(auth::save_stored_session(
            {context->auth, context->folders->data},
            session_from_double(*platform, context->auth.wall_clock_ms() + 3'600'000)));
    }

    // The blob and the row of a document (by default claimed, as the worker hands it over).
    void store(const std::string& id, const std::string& bytes, const std::string& media_type,
               const std::string& status = "extracting",
               const std::string& created_at = "2024-03-05T07:08:09Z") {
        // The name comes from the id, not from the bytes, so documents with equal content still
        // get a blob each.
        const std::string sha = blob_name(id);
        ASSERT_TRUE(documents::write_blob(context->folders->data, sha, bytes).has_value());
        documents::testing::run_sql(
            *context->documents->pool,
            "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, status, "
            "source, created_at, updated_at) VALUES (?, 'Acme Ltd', ?, ?, ?, ?, ?, 'upload', ?, ?)",
            {id, sha, id + (media_type == "application/pdf" ? ".pdf" : ".png"), media_type,
             static_cast<std::int64_t>(bytes.size()), status, created_at, created_at});
    }

    // The optional fields are the columns that may be NULL, so a test can tell "no error" from an
    // empty one.
    struct DocumentRow {
        std::string status;
        std::int64_t attempts = 0;
        std::optional<std::string> error;
        std::optional<std::string> doc_type;
        std::optional<std::int64_t> page_count;
    };

    DocumentRow row(const std::string& id) {
        auto found = documents::read_first_row(
            *context->documents->pool,
            "SELECT status, attempts, error, doc_type, page_count FROM documents WHERE id = ?", {id},
            [](const documents::Row& r) -> std::expected<DocumentRow, documents::DbError> {
                return DocumentRow{*r.text("status"), *r.integer("attempts"), *r.optional_text("error"),
                                   *r.optional_text("doc_type"), *r.optional_integer("page_count")};
            });
        // A missing row is reported with its id, and an empty `DocumentRow` is returned so that
        // the test can go on without reading an absent value.
        EXPECT_TRUE(found && *found) << id;
        return found && *found ? **found : DocumentRow{};
    }

    std::int64_t count_rows(const std::string& table, const std::string& id) {
        // A table name cannot be bound as an SQL parameter, so it is joined into the text; pass
        // only fixed names here. The id is bound.
        const auto counted = documents::count(*context->documents->pool,
                                              "SELECT COUNT(*) FROM " + table + " WHERE document_id = ?", {id});
        // -1 cannot be a real count, so a failed query never passes for an empty table.
        return counted ? *counted : -1;
    }

    // The payloads of one event, in order.
    std::vector<nlohmann::json> payloads(std::string_view name) {
        std::lock_guard guard(events_lock);
        std::vector<nlohmann::json> found;
        for (const auto& event : events) {
            if (event.event == name) {
                found.push_back(event.payload);
            }
        }
        return found;
    }

    // The "extraction" lines of the application log.
    std::vector<nlohmann::json> extraction_log() {
        std::vector<nlohmann::json> lines;
        std::ifstream file(context->folders->logs / "sablewick.log");
        for (std::string line; std::getline(file, line);) {
            // With exceptions switched off, a line that is not valid JSON, such as one still being
            // written, gives a discarded value. That is no object, so the line is skipped.
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed["source"] == "extraction") {
                lines.push_back(std::move(parsed));
            }
        }
        return lines;
    }

    // The model requests the double received, in order.
    std::vector<fakes::PlatformRequest> model_requests() {
        std::vector<fakes::PlatformRequest> found;
        for (auto& request : platform->requests()) {
            // Matches the text road "/api/sablewick/chat/completions" as well as the file road
            // with "/image" in it, and leaves out the double's other traffic.
            if (request.path.find("/chat/completions") != std::string::npos) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    static std::string blob_name(const std::string& id) {
        std::string hex;
        const std::size_t hash = std::hash<std::string>{}(id);
        for (int index = 0; index < 64; ++index) {
            // Sixteen digits of the id's hash, repeated four times to fill the 64 a blob name
            // needs.
            hex += "0123456789abcdef"[(hash >> ((index % 16) * 4)) & 0xF];
        }
        return hex;
    }

    std::unique_ptr<fakes::FakePlatform> platform;
    platform::ManualClock clock;
    platform::EventHub hub;
    std::uint64_t subscription = 0;
    // Guards `events`, which the hub's callback fills while the test's thread reads.
    std::mutex events_lock;
    std::vector<platform::EmittedEvent> events;
    // Points at `clock`, which is declared earlier and therefore outlives it.
    processing::DocumentProcessing env;
};

}  // namespace zorvane::testing
