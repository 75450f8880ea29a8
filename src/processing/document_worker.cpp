/*
 * Moves documents from 'pending' through 'extracting' to an outcome, with the status column in the
 * database recording which are claimed. The loop thread first resets leftovers; each pass then
 * claims a batch, runs each document on its own thread under a permit, and joins those threads
 * before waiting again. A document that cannot be started because of a pause or a lack of threads
 * is handed back. Queue events go out before and after a batch, so listeners see both counts.
 */
#include "src/processing/document_worker.h"

#include <exception>
#include <iostream>
#include <optional>

#include "records/reply_encoders.h"
#include "src/auth/stored_session.h"
#include "src/documents/document_queries.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/documents/write_transaction.h"
#include "src/intake/document_changes.h"
#include "src/processing/document_status.h"

namespace zorvane::processing {
namespace {

// Loads the stored session at each call, so a sign-in or sign-out is noticed by the next pass. A
// session that cannot be loaded counts as signed out.
bool signed_in(const DocumentProcessing& processing) {
    if (!processing.data_folder || processing.auth == nullptr) {
        return false;
    }
    const auto session =
        auth::load_stored_session(auth::SessionAccess{*processing.auth, *processing.data_folder});
    return session && session->has_value();
}

// What the worker does when a document's task could not record an outcome: 'failed' with
// "Extraction error: ..." when the document is still 'extracting'; whatever else it is, the
// extraction already gave it its outcome.
void fail_if_still_extracting(const DocumentProcessing& processing, std::string_view id,
                              std::string_view error) {
    if (processing.documents == nullptr) {
        return;
    }
    documents::ConnectionPool& pool = *processing.documents->pool;
    const auto status = documents::read_first_row(
        pool, "SELECT status FROM documents WHERE id = ?", {id},
        [](const documents::Row& row) { return row.text("status"); });
    // The order matters, as each dereference relies on the test before it: the query worked, a row
    // exists, its status is 'extracting'. A document deleted meanwhile stops at the second test.
    if (!status || !*status || **status != "extracting") {
        return;
    }
    const std::string message = "Extraction error: " + std::string(error);
    (void)documents::record_document_failure(pool, id, message, false);
    emit_document_status_changed(processing.events, id, "failed", std::nullopt, message);
}

}  // namespace

// The loop runs this before its first pass, while it has no tasks. Run during a batch, it would
// put documents still being extracted back in the queue, to be claimed a second time.
std::expected<void, std::string> reset_extracting_documents(documents::ConnectionPool& pool) {
    const auto reset = documents::run_statement(
        pool, "UPDATE documents SET status='pending', updated_at=? WHERE status='extracting'",
        {documents::now_utc_iso()});
    if (!reset) {
        return std::unexpected(reset.error().message);
    }
    return {};
}

// Reading and marking share one write transaction, so no other writer can take the same rows in
// between. With a limit of 4 and six rows waiting, four ids are returned and two rows stay
// 'pending'.
std::expected<std::vector<std::string>, std::string> claim_pending(documents::ConnectionPool& pool,
                                                                   std::size_t limit) {
    auto claimed = documents::in_write_transaction(
        pool, [&](documents::Connection& connection)
                  -> std::expected<std::vector<std::string>, documents::DbError> {
            auto ids = documents::read_rows(
                connection, "\nSELECT id FROM documents\nWHERE status = 'pending'\nORDER BY created_at\nLIMIT ?\n",
                {static_cast<std::int64_t>(limit)},
                [](const documents::Row& row) { return row.text("id"); });
            if (!ids || ids->empty()) {
                return ids;
            }
            // One time stamp for the batch, so documents claimed together carry the same
            // updated_at.
            const std::string now = documents::now_utc_iso();
            for (const std::string& id : *ids) {
                const auto marked = documents::run_statement(
                    connection,
                    "UPDATE documents SET status = 'extracting', updated_at = ? WHERE id = ? AND "
                    "status = 'pending'",
                    {now, id});
                // One failed mark fails the whole claim; the caller never gets a partial list.
                if (!marked) {
                    return std::unexpected(marked.error());
                }
            }
            return ids;
        });
    if (!claimed) {
        return std::unexpected(std::move(claimed.error().message));
    }
    return std::move(*claimed);
}

// Handles errors that are returned, not exceptions: those pass through to the task in `run_batch`,
// which makes the same call to `fail_if_still_extracting`.
void process_claimed_document(const DocumentProcessing& processing, std::string_view id,
                              std::stop_token stop) {
    const auto extracted = extract_document(processing, id, std::move(stop));
    if (extracted) {
        return;
    }
    std::cerr << "[documents] process " << id << ": " << extracted.error() << '\n';
    fail_if_still_extracting(processing, id, extracted.error());
}

void emit_document_queue_changed(const DocumentProcessing& processing) {
    if (processing.documents == nullptr) {
        return;
    }
    std::optional<std::string> message;
    // Being signed out does not hold the event back; it only adds the message to the counts.
    if (!signed_in(processing)) {
        message = std::string(intake::sign_in_to_extract_message);
    }
    const auto counts = documents::document_queue_counts(*processing.documents->pool, message);
    if (!counts || processing.events == nullptr) {
        return;
    }
    (void)processing.events->emit(document_queue_event,
                                  nlohmann::json::parse(records::encode_reply(*counts)));
}

std::optional<ExtractionSlots::Permit> ExtractionSlots::acquire(std::stop_token stop) {
    std::unique_lock guard(mutex_);
    // The wait returns the predicate's last value, so an empty result means a stop came while no
    // slot was free. If one is free, the permit is granted even after a stop.
    if (!freed_.wait(guard, stop, [this] { return free_ > 0; })) {
        return std::nullopt;
    }
    // Still under the lock, so two waiters cannot both take the last slot. The permit owes one
    // `release`, and moving it passes that duty on, since the moved-from one holds null.
    --free_;
    return Permit(this);
}

void ExtractionSlots::release() {
    {
        std::lock_guard guard(mutex_);
        ++free_;
    }
    // Notified after the lock is dropped, so the woken thread need not wait for it. One freed slot
    // can serve only one waiter.
    freed_.notify_one();
}

// Members are initialised in the order they are declared. `thread_` is declared last, so the
// settings and the slots exist before the loop can use them.
DocumentWorker::DocumentWorker(DocumentProcessing processing, DocumentWorkerOptions options)
    : processing_(std::move(processing)),
      options_(options),
      slots_(options.extraction_slots),
      thread_([this](std::stop_token stop) { loop(std::move(stop)); }) {}

// The stop request must come before the join, or the join would wait on a loop with no reason to
// end. As batches are joined inside the loop, this also waits for running extractions.
DocumentWorker::~DocumentWorker() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void DocumentWorker::loop(std::stop_token stop) {
    documents::DocumentsState* state = processing_.documents;
    if (state == nullptr) {
        return;
    }
    // A failed recovery is only reported; the loop still serves documents that are 'pending'.
    if (auto reset = reset_extracting_documents(*state->pool); !reset) {
        std::cerr << "[documents] startup recovery failed: " << reset.error() << '\n';
    }
    while (!stop.stop_requested()) {
        // A signal or the time-out: either way a pass follows.
        (void)state->document_queue_notify->wait_for(options_.pass_wait, stop);
        // Asked again because a stop also ends the wait, and no new batch should be claimed after
        // it.
        if (stop.stop_requested()) {
            return;
        }
        // Whatever one pass meets, the worker stays for the next.
        try {
            // An exception that left the thread's function would end the program through
            // std::terminate, hence both handlers.
            run_pass(stop);
        } catch (const std::exception& failure) {
            std::cerr << "[documents] worker pass failed: " << failure.what() << '\n';
        } catch (...) {
            std::cerr << "[documents] worker pass failed: an unknown exception\n";
        }
    }
}

void DocumentWorker::run_pass(std::stop_token stop) {
    documents::DocumentsState* state = processing_.documents;
    if (state->documents_worker_paused.load()) {
        return;
    }
    // Nothing is claimed while signed out, but each such pass still sends the event that carries
    // the sign-in message.
    if (!signed_in(processing_)) {
        emit_document_queue_changed(processing_);
        return;
    }
    const auto claimed = claim_pending(*state->pool, options_.batch);
    if (!claimed) {
        std::cerr << "[documents] claim_pending failed: " << claimed.error() << '\n';
        return;
    }
    // Sent before the test for an empty claim, so idle passes report their counts too.
    emit_document_queue_changed(processing_);
    if (claimed->empty()) {
        return;
    }
    run_batch(*claimed, stop);
    emit_document_queue_changed(processing_);
}

// Starts documents in claim order and blocks for a permit before each. With four claimed and two
// slots, two start at once and the third waits until one of them ends.
void DocumentWorker::run_batch(const std::vector<std::string>& claimed, std::stop_token stop) {
    documents::DocumentsState& state = *processing_.documents;
    // Joined however this ends (a jthread joins when it goes).
    std::vector<std::jthread> tasks;
    for (const std::string& id : claimed) {
        // Read again for each document, so a pause set during a batch returns those not yet
        // started, while running ones go on.
        if (state.documents_worker_paused.load()) {
            (void)documents::release_document_claim(*state.pool, id);
            continue;
        }
        auto permit = slots_.acquire(stop);
        if (!permit) {
            // The program is ending: what is left stays 'extracting' until the next start.
            break;
        }
        // `id` and the stop token are copied into the task, and `this` stays valid because the
        // batch is joined before `run_batch` returns. Holding the permit makes the closure
        // move-only; `mutable` lets the permit be moved out of it.
        auto task = [this, id, stop, held = std::move(*permit)]() mutable {
            // The permit goes back when this thread ends, however it ends.
            const ExtractionSlots::Permit permit = std::move(held);
            std::optional<std::string> panic;
            try {
                process_claimed_document(processing_, id, stop);
            } catch (const std::exception& failure) {
                panic = failure.what();
            } catch (...) {
                panic = "an unknown exception";
            }
            if (panic) {
                // Not left 'extracting' until the next start: the document fails with it.
                std::cerr << "[documents] worker task panicked: " << *panic << '\n';
                // Recording the failure may throw as well, and an exception leaving this thread
                // would end the program.
                try {
                    fail_if_still_extracting(processing_, id, *panic);
                } catch (...) {
                }
            }
        };
        // Starting a thread can throw. The permit is then destroyed along with the closure, which
        // frees its slot without further code here.
        try {
            tasks.emplace_back(std::move(task));
        } catch (const std::exception& failure) {
            // No thread for it now (the system's limit): back in the queue for a later pass.
            std::cerr << "[documents] no thread for " << id << ": " << failure.what() << '\n';
            (void)documents::release_document_claim(*state.pool, id);
        }
    }
    for (std::jthread& task : tasks) {
        task.join();
    }
}

}  // namespace zorvane::processing
