// The PDF helper processes running for one program, so that stopping the program ends them
// at once: a job on a PDF with a huge page tree may otherwise run its whole time limit
// (minutes) while the program waits for it to exit. Stopping kills every running helper
// and the warm helpers, and refuses new ones; their jobs fail with "stopped". Also holds
// the warm helper of each helper program (pdf_helper_warm.h), which jobs run with these
// jobs start from. Any thread may call any member.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <sys/types.h>

namespace zorvane::processing {

class WarmPdfHelper;

class PdfHelperJobs {
  public:
    PdfHelperJobs();
    PdfHelperJobs(const PdfHelperJobs&) = delete;
    PdfHelperJobs& operator=(const PdfHelperJobs&) = delete;
    // Ends the warm helpers.
    ~PdfHelperJobs();

    // The warm helper of `program` (an absolute path), made on first use; null once
    // stopping has begun.
    [[nodiscard]] WarmPdfHelper* warm_helper(const std::string& program);

    // A helper just started; false when stopping has begun (the caller ends it itself).
    [[nodiscard]] bool add(pid_t helper);
    // The helper has ended or is about to be waited for; call before it is reaped, so a
    // stop never signals a process id that has been handed to another process.
    void remove(pid_t helper);
    // Kills every running helper (SIGKILL) and refuses new ones from now on.
    void stop();
    [[nodiscard]] bool stopping() const;

  private:
    mutable std::mutex lock_;
    std::set<pid_t> running_;
    std::map<std::string, std::unique_ptr<WarmPdfHelper>> warm_;
    bool stopping_ = false;
};

// The program's own: the default helper settings use it, and the run modes stop it on
// SIGTERM and SIGINT.
[[nodiscard]] PdfHelperJobs& program_pdf_helper_jobs();

}  // namespace zorvane::processing
