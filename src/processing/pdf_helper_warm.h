// The warm PDF helper of one program file (see `warm_argument` in pdf_helper_protocol.h):
// started on the first job, it has loaded itself once and starts a fresh process per job,
// which sets the job's limits and enters the sandbox as a helper started for the job does.
// The job's process is this program's child, so run_pdf_helper waits for it, watches its
// time and kills it exactly as before. A job that ends abnormally ends only its own
// process; a warm helper that has ended is started again on the next job.
//
// The warm helper and every job's process end with the thread that started the warm
// helper (PR_SET_PDEATHSIG), so it is started from a thread of its own that lives as long
// as this object, never from the caller's (a pool thread may retire while jobs run).
// Any thread may call any member.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "src/util/file_descriptor.h"

namespace zorvane::processing {

struct PdfHelperLimits;

class WarmPdfHelper {
  public:
    // `program`: the helper's absolute path.
    explicit WarmPdfHelper(std::string program);
    WarmPdfHelper(const WarmPdfHelper&) = delete;
    WarmPdfHelper& operator=(const WarmPdfHelper&) = delete;
    // Ends the warm helper and its thread.
    ~WarmPdfHelper();

    // Starts one job's process on `input` and `output` (the job's ends; the caller closes
    // its copies) and `document` (a stored document the job reads, or -1): its process id,
    // or why it could not start. The process is the caller's to wait for, even when it has
    // already ended (killed before it could answer).
    [[nodiscard]] std::expected<pid_t, std::string> start_job(int input, int output, int document,
                                                              const PdfHelperLimits& limits);
    // Ends the warm helper for good: no job starts from it afterwards.
    void close();

  private:
    [[nodiscard]] std::expected<void, std::string> launch();
    void end_process();
    [[nodiscard]] bool process_ended() const;
    void note_ready(pid_t process);
    void wait_for_ended_ready();
    [[nodiscard]] bool on_launcher_thread(std::function<void()> task);

    std::mutex lock_;  // everything below
    std::string program_;
    pid_t process_ = 0;
    util::FileDescriptor control_;
    util::FileDescriptor exit_watch_;
    // Processes the warm helper made ready for later jobs: this program's children, waited
    // for once seen ended, and ended and waited for with the warm helper, unless a job was
    // handed to them.
    std::vector<pid_t> ready_;
    // The number of the last job sent, and of the last one whose process went to its caller
    // (messages about it and earlier ones name processes that are no longer ours to end).
    std::uint64_t jobs_sent_ = 0;
    std::uint64_t handed_through_ = 0;
    bool closed_ = false;

    // The thread that starts the warm helper, and the one task it is given at a time.
    std::mutex launcher_lock_;
    std::condition_variable launcher_wake_;
    std::function<void()> launcher_task_;
    bool launcher_quit_ = false;
    std::thread launcher_;
};

}  // namespace zorvane::processing
