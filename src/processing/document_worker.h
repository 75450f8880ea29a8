// The document worker: the one background loop that turns pending documents into
// extracted ones. Each pass waits for the wake-up signal (at most 30 s), then, unless
// paused or signed out, claims up to four pending documents (oldest first) in one
// transaction and extracts them on threads of their own, at most two at once, and waits
// for the whole batch before the next pass. The page hears of it through
// "document-queue-changed" and "document-status-changed".
//
// A `DocumentWorker` owns the loop's thread: it starts with the recovery of documents left
// 'extracting' by an earlier run and stops when destroyed (the wait, a model request and a
// retry's wait end early; documents then left 'extracting' are set back to 'pending' at the
// next start). Background failures go to standard error as "[documents] ..." lines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/processing/document_extraction.h"

namespace zorvane::processing {

struct DocumentWorkerOptions {
    // The longest wait for the wake-up signal at the start of each pass.
    std::chrono::milliseconds pass_wait{30'000};
    std::size_t batch = 4;
    std::size_t extraction_slots = 2;
};

// Puts every 'extracting' document back to 'pending' (attempts and error unchanged).
[[nodiscard]] std::expected<void, std::string> reset_extracting_documents(
    documents::ConnectionPool& pool);

// Claims up to `limit` pending documents, oldest created_at first, marking them
// 'extracting', in one immediate transaction; their ids in claim order.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> claim_pending(
    documents::ConnectionPool& pool, std::size_t limit);

// The task of one claimed document: extract_document, and when that cannot record an
// outcome while the document is still 'extracting', 'failed' with "Extraction error: ...".
void process_claimed_document(const DocumentProcessing& processing, std::string_view id,
                              std::stop_token stop = {});

// Counts the queue and emits "document-queue-changed" ("Sign in to extract documents"
// while no session is stored); nothing when the counts cannot be read.
void emit_document_queue_changed(const DocumentProcessing& processing);

// At most `count` extractions at once; a permit is given back however its task ends.
class ExtractionSlots {
public:
    explicit ExtractionSlots(std::size_t count) : free_(count) {}

    class Permit {
    public:
        explicit Permit(ExtractionSlots* slots) : slots_(slots) {}
        Permit(Permit&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
        Permit& operator=(Permit&&) = delete;
        ~Permit() {
            if (slots_ != nullptr) {
                slots_->release();
            }
        }

    private:
        ExtractionSlots* slots_;
    };

    // Waits for a free slot; none when `stop` is requested first.
    [[nodiscard]] std::optional<Permit> acquire(std::stop_token stop);

private:
    void release();

    std::mutex mutex_;
    std::condition_variable_any freed_;
    std::size_t free_;
};

class DocumentWorker {
public:
    // `processing` must name live state for the worker's whole life.
    explicit DocumentWorker(DocumentProcessing processing, DocumentWorkerOptions options = {});
    DocumentWorker(const DocumentWorker&) = delete;
    DocumentWorker& operator=(const DocumentWorker&) = delete;
    ~DocumentWorker();

private:
    void loop(std::stop_token stop);
    void run_pass(std::stop_token stop);
    void run_batch(const std::vector<std::string>& claimed, std::stop_token stop);

    DocumentProcessing processing_;
    DocumentWorkerOptions options_;
    ExtractionSlots slots_;
    std::jthread thread_;
};

}  // namespace zorvane::processing
