// The TallyPrime request log's two background tasks: the writer, which stores every entry
// the gateway hands over (in arrival order, one insert each), and the upload loop, which
// trims the table and uploads pending entries every interval.
//
// `start_request_log` installs the gateway's sender (entries built before it are never
// built at all) and starts the writer; the upload loop starts only when asked, so the
// one-shot `zorvane call` stores entries but starts no background upload. Failures go to
// standard error as "[tally-log] ..." lines and never stop anything.
//
// The object owns both threads; destroying it stores what is still queued, then stops
// and joins them. Entries sent after that are dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "src/auth/auth_state.h"
#include "src/documents/documents_state.h"
#include "src/tally/tally_request_log_entry.h"

namespace zorvane::request_log {

inline constexpr std::uint32_t trim_every_passes = 20;

struct RequestLogOptions {
    // Whether to run the trimming and upload loop besides the writer.
    bool upload = true;
    // The pause before each upload pass.
    std::chrono::milliseconds interval{30'000};
    std::function<std::int64_t()> wall_clock_ms;
    std::int64_t size_limit = 314'572'800;
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds request_timeout{300'000};
};

class RequestLog {
  public:
    // `documents` and `auth` must outlive the request log.
    RequestLog(documents::DocumentsState& documents, auth::AuthState& auth,
               std::filesystem::path data_folder, RequestLogOptions options);
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;
    ~RequestLog();

    // Queues an entry for the writer; never waits.
    void send(tally::TallyRequestLogEntry entry);

    // Waits until every entry queued so far is stored (tests).
    void flush();

  private:
    void write_entries(std::stop_token stop);
    void upload_passes(std::stop_token stop);

    documents::DocumentsState& documents_;
    auth::AuthState& auth_;
    std::filesystem::path data_folder_;
    RequestLogOptions options_;

    std::mutex lock_;
    std::condition_variable_any queued_;
    std::condition_variable stored_;
    std::deque<tally::TallyRequestLogEntry> queue_;
    bool writing_ = false;

    std::jthread writer_;
    std::jthread uploader_;
};

// Starts the request log and installs its sender as the gateway's (process-wide). The
// sender holds only a weak handle: once the owner lets the request log go, entries are
// dropped instead of reaching a destroyed queue.
[[nodiscard]] std::shared_ptr<RequestLog> start_request_log(documents::DocumentsState& documents,
                                                            auth::AuthState& auth,
                                                            std::filesystem::path data_folder,
                                                            RequestLogOptions options);

}  // namespace zorvane::request_log
