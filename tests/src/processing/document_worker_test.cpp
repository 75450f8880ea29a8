// The document worker's loop against the platform double: the recovery at start, the
// claim of the four oldest, two extractions at once, the pause, the wake-up signal that
// keeps one pending pass, a claim that fails, and the queue event with and without a
// session. The worker's own 30 s wait is set long, so only signals start passes here.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/documents/pool_statements.h"
#include "src/processing/document_worker.h"
#include "tests/src/processing/document_processing_fixture.h"
#include "tests/src/processing/test_pdfs.h"

namespace zorvane::processing {
namespace {

using namespace std::chrono_literals;

class DocumentWorkerTest : public testing::DocumentProcessingFixture {
protected:
    void TearDown() override {
        worker.reset();
        DocumentProcessingFixture::TearDown();
    }

    void start() { worker = std::make_unique<DocumentWorker>(env, DocumentWorkerOptions{.pass_wait = 1h}); }

    void signal() { context->documents->document_queue_notify->notify_one(); }

    // Six (or `count`) pending images, d1 the oldest, inserted newest first.
    void store_pending(int first, int count) {
        for (int index = first + count - 1; index >= first; --index) {
            store("d" + std::to_string(index), std::string(100, 'p'), "image/png", "pending",
                  "2024-03-05T07:08:" + std::string(index < 10 ? "0" : "") + std::to_string(index) + "Z");
        }
    }

    template <typename Condition>
    bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    std::vector<nlohmann::json> queue_events() { return payloads("document-queue-changed"); }

    void slow_replies(std::chrono::milliseconds delay) {
        fakes::ModelReply reply = fakes::ModelReply::with_payload(fakes::default_model_payload());
        reply.delay = delay;
        platform->model().set_replies({reply});
    }

    std::unique_ptr<DocumentWorker> worker;
};

TEST_F(DocumentWorkerTest, CallStartsNoWorkerAndAStartResetsExtractingRows) {
    // `zorvane call`'s set-up (the fixture's) starts none.
    EXPECT_EQ(context->document_worker, nullptr);
    store("left-1", std::string(100, 'p'), "image/png", "extracting");
    store("left-2", std::string(100, 'p'), "image/png", "extracting");
    documents::testing::run_sql(*context->documents->pool,
                                "UPDATE documents SET attempts = 2 WHERE id = 'left-2'");
    start();
    EXPECT_TRUE(eventually([&] { return row("left-1").status == "pending" && row("left-2").status == "pending"; }));
    EXPECT_EQ(row("left-2").attempts, 2);
    // No pass without a signal.
    EXPECT_TRUE(queue_events().empty());
}

TEST_F(DocumentWorkerTest, ClaimsTheFourOldestAndExtractsTwoAtOnce) {
    sign_in();
    store_pending(1, 6);
    slow_replies(1500ms);
    start();
    signal();
    ASSERT_TRUE(eventually([&] { return platform->model().served() == 2; }));
    for (const char* id : {"d1", "d2", "d3", "d4"}) {
        EXPECT_EQ(row(id).status, "extracting") << id;
    }
    EXPECT_EQ(row("d5").status, "pending");
    EXPECT_EQ(row("d6").status, "pending");
    ASSERT_FALSE(queue_events().empty());
    EXPECT_EQ(queue_events().front(), (nlohmann::json{{"queued", 2}, {"processing", 4}, {"failed", 0}}));
    // The third waits for a permit while the first two are at the model.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(platform->model().served(), 2u);

    ASSERT_TRUE(eventually([&] { return queue_events().size() == 2; }));
    for (const char* id : {"d1", "d2", "d3", "d4"}) {
        EXPECT_EQ(row(id).status, "ready") << id;
    }
    EXPECT_EQ(queue_events()[1], (nlohmann::json{{"queued", 2}, {"processing", 0}, {"failed", 0}}));
    // The rest wait for the next signal.
    EXPECT_EQ(row("d5").status, "pending");
    signal();
    EXPECT_TRUE(eventually([&] { return row("d5").status == "ready" && row("d6").status == "ready"; }));
}

TEST_F(DocumentWorkerTest, PausedWhileWaitingForAPermitReleasesTheRest) {
    sign_in();
    store_pending(1, 4);
    slow_replies(1500ms);
    start();
    signal();
    ASSERT_TRUE(eventually([&] { return platform->model().served() == 2; }));
    context->documents->documents_worker_paused.store(true);
    ASSERT_TRUE(eventually([&] { return queue_events().size() == 2; }));
    EXPECT_EQ(row("d1").status, "ready");
    EXPECT_EQ(row("d2").status, "ready");
    // The third was already waiting for its permit; the fourth goes back untouched.
    EXPECT_EQ(row("d3").status, "ready");
    EXPECT_EQ(row("d4").status, "pending");
    EXPECT_EQ(row("d4").attempts, 0);
    EXPECT_EQ(queue_events()[1]["queued"], 1);

    // While paused a signal starts a pass that does nothing.
    signal();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(row("d4").status, "pending");
    EXPECT_EQ(queue_events().size(), 2u);
}

TEST_F(DocumentWorkerTest, SignalsDuringABatchGiveOneImmediatePass) {
    sign_in();
    store_pending(1, 1);
    slow_replies(1000ms);
    start();
    signal();
    ASSERT_TRUE(eventually([&] { return platform->model().served() == 1; }));
    store_pending(2, 2);
    signal();
    signal();
    ASSERT_TRUE(eventually([&] { return row("d2").status == "ready" && row("d3").status == "ready"; }));
    ASSERT_TRUE(eventually([&] { return queue_events().size() == 4; }));
    // Two passes of two events each, and no third pass for the second signal.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(queue_events().size(), 4u);
}

TEST_F(DocumentWorkerTest, SignedOutPassesOnlyReportTheQueue) {
    store_pending(1, 1);
    start();
    signal();
    ASSERT_TRUE(eventually([&] { return queue_events().size() == 1; }));
    EXPECT_EQ(queue_events()[0], (nlohmann::json{{"queued", 1}, {"processing", 0}, {"failed", 0},
                                                 {"message", "Sign in to extract documents"}}));
    EXPECT_EQ(row("d1").status, "pending");
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(DocumentWorkerTest, ALockedDatabaseFailsTheClaimWithOneLine) {
    sign_in();
    store_pending(1, 1);
    // Its recovery shows when the start's own write is done.
    store("left", std::string(100, 'p'), "image/png", "extracting", "2024-03-06T00:00:00Z");
    start();
    ASSERT_TRUE(eventually([&] { return row("left").status == "pending"; }));
    std::string errors;
    {
        auto holder = context->documents->pool->acquire();
        ASSERT_TRUE(holder.has_value());
        ASSERT_TRUE(documents::run_statement(**holder, "BEGIN EXCLUSIVE", {}).has_value());
        ::testing::internal::CaptureStderr();
        signal();
        // The claim waits out the busy time-out (5 s), then gives up.
        std::this_thread::sleep_for(6500ms);
        errors = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(documents::run_statement(**holder, "ROLLBACK", {}).has_value());
    }
    std::size_t lines = 0;
    for (std::size_t at = errors.find("[documents] claim_pending failed: "); at != std::string::npos;
         at = errors.find("[documents] claim_pending failed: ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << errors;
    EXPECT_TRUE(queue_events().empty());
    EXPECT_EQ(row("d1").status, "pending");
}

TEST_F(DocumentWorkerTest, AHelperCrashFailsThatDocumentAndTheNextGoesOn) {
    sign_in();
    env.pdf_helper.program = ZORVANE_PDF_STANDIN;
    store("crashing", testing::readable_text_pdf(1), "application/pdf", "pending", "2024-03-05T07:08:01Z");
    store("image", std::string(100, 'p'), "image/png", "pending", "2024-03-05T07:08:02Z");
    start();
    signal();
    // The two run side by side; each ends on its own.
    ASSERT_TRUE(eventually([&] {
        return row("image").status == "ready" && row("crashing").status != "extracting";
    }));
    EXPECT_EQ(row("crashing").status, "failed");
    EXPECT_EQ(row("crashing").error, "PDF could not be read: the PDF reader crashed (signal 11)");
}

// A throw inside one document's processing (made here at the start of a PDF helper job, as
// nothing the helper answers can) fails that document with the exception's message; the
// document beside it finishes, and the worker takes the next documents afterwards.
TEST_F(DocumentWorkerTest, AThrowFailsThatDocumentWithItsMessageAndTheWorkerGoesOn) {
    sign_in();
    env.pdf_helper.program = ZORVANE_PDF_STANDIN;
    env.pdf_helper.before_job = [](std::string_view) {
        throw std::runtime_error("the reader's answer broke an assumption");
    };
    store("throwing", testing::readable_text_pdf(1), "application/pdf", "pending", "2024-03-05T07:08:01Z");
    store("image", std::string(100, 'p'), "image/png", "pending", "2024-03-05T07:08:02Z");
    start();
    signal();
    ASSERT_TRUE(eventually([&] {
        return row("image").status == "ready" && row("throwing").status != "extracting";
    }));
    EXPECT_EQ(row("throwing").status, "failed");
    EXPECT_EQ(row("throwing").error, "Extraction error: the reader's answer broke an assumption");

    store("later", std::string(100, 'q'), "image/png", "pending", "2024-03-05T07:08:03Z");
    signal();
    EXPECT_TRUE(eventually([&] { return row("later").status == "ready"; }));
}

}  // namespace
}  // namespace zorvane::processing
