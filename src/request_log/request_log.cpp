/*
 * Takes log entries from any thread into a queue and stores them from one writer thread, while an
 * optional second thread trims and uploads the stored ones on a timer. The queue and the writing_
 * flag are shared under lock_: send adds to the queue, write_entries empties it, and flush waits
 * on both. The two threads share no queue and meet only in the database. Shutdown goes through
 * their stop tokens.
 */
#include "src/request_log/request_log.h"

#include <cstdio>

#include "src/request_log/request_log_store.h"
#include "src/request_log/request_log_upload.h"
#include "src/util/clock_time.h"

namespace zorvane::request_log {
namespace {

void report(const char* what, const std::string& error) {
    std::fprintf(stderr, "[tally-log] %s: %s\n", what, error.c_str());
}

}  // namespace

RequestLog::RequestLog(documents::DocumentsState& documents, auth::AuthState& auth,
                       std::filesystem::path data_folder, RequestLogOptions options)
    : documents_(documents),
      auth_(auth),
      data_folder_(std::move(data_folder)),
      options_(std::move(options)) {
    // The defaults must be in place before the threads start, since upload_passes reads options_
    // at once.
    if (!options_.wall_clock_ms) {
        options_.wall_clock_ms = [] { return util::wall_clock_ms(); };
    }
    writer_ = std::jthread([this](std::stop_token stop) { write_entries(stop); });
    if (options_.upload) {
        uploader_ = std::jthread([this](std::stop_token stop) { upload_passes(stop); });
    }
}

RequestLog::~RequestLog() {
    // Both stops are requested before either join, so the threads wind down together. Without the
    // upload option uploader_ holds no thread, hence the joinable checks.
    uploader_.request_stop();
    writer_.request_stop();
    queued_.notify_all();
    if (uploader_.joinable()) {
        uploader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void RequestLog::send(tally::TallyRequestLogEntry entry) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(entry));
    }
    queued_.notify_all();
}

void RequestLog::flush() {
    std::unique_lock guard(lock_);
    // An empty queue is not enough: the writer takes an entry out before storing it. An entry that
    // failed to store counts as done.
    stored_.wait(guard, [this] { return queue_.empty() && !writing_; });
}

void RequestLog::write_entries(std::stop_token stop) {
    while (true) {
        tally::TallyRequestLogEntry entry;
        {
            std::unique_lock guard(lock_);
            queued_.wait(guard, stop, [this] { return !queue_.empty(); });
            // A stop still stores what was queued before it.
            if (queue_.empty()) {
                return;
            }
            entry = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the removal, so flush cannot see an empty queue with the
            // entry still unstored.
            writing_ = true;
        }
        // Runs without the lock, so send does not wait for the database. A failed entry is
        // reported and not queued again.
        if (auto stored = store_request_log_entry(*documents_.pool, std::move(entry)); !stored) {
            report("could not keep an entry", stored.error());
        }
        {
            std::lock_guard guard(lock_);
            writing_ = false;
        }
        stored_.notify_all();
    }
}

void RequestLog::upload_passes(std::stop_token stop) {
    auto trim = [this] {
        if (auto trimmed = trim_request_log(*documents_.pool, options_.size_limit); !trimmed) {
            report("could not trim the log", trimmed.error());
        }
    };
    trim();
    const UploadContext context{*documents_.pool,
                                documents_.company_organizations,
                                auth::SessionAccess{auth_, data_folder_},
                                options_.wall_clock_ms,
                                options_.connect_timeout,
                                options_.request_timeout,
                                stop};
    std::uint32_t passes = 0;
    std::mutex sleeping;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        ++passes;
        {
            std::unique_lock guard(sleeping);
            // Nothing notifies wake and the condition is always false, so the wait ends by timeout
            // or stop and returns false either way; the second test tells them apart.
            if (wake.wait_for(guard, stop, options_.interval, [] { return false; }) ||
                stop.stop_requested()) {
                return;
            }
        }
        if (auto uploaded = upload_request_log(context); !uploaded) {
            report("upload failed", uploaded.error());
        }
        // With 20 passes and the default 30-second interval, trims are at least ten minutes apart.
        if (passes % trim_every_passes == 0) {
            trim();
        }
    }
}

std::shared_ptr<RequestLog> start_request_log(documents::DocumentsState& documents,
                                              auth::AuthState& auth,
                                              std::filesystem::path data_folder,
                                              RequestLogOptions options) {
    auto log = std::make_shared<RequestLog>(documents, auth, std::move(data_folder),
                                            std::move(options));
    std::weak_ptr<RequestLog> weak = log;
    tally::install_request_log_sender([weak](tally::TallyRequestLogEntry entry) {
        // The locked handle keeps the log alive until send returns.
        if (auto alive = weak.lock()) {
            alive->send(std::move(entry));
        }
    });
    return log;
}

}  // namespace zorvane::request_log
