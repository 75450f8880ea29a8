#include "src/processing/pdf_helper_jobs.h"

#include <csignal>

namespace zorvane::processing {

bool PdfHelperJobs::add(pid_t helper) {
    const std::lock_guard guard(lock_);
    if (stopping_) {
        return false;
    }
    running_.insert(helper);
    return true;
}

void PdfHelperJobs::remove(pid_t helper) {
    const std::lock_guard guard(lock_);
    running_.erase(helper);
}

void PdfHelperJobs::stop() {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    for (const pid_t helper : running_) {
        ::kill(helper, SIGKILL);
    }
}

bool PdfHelperJobs::stopping() const {
    const std::lock_guard guard(lock_);
    return stopping_;
}

PdfHelperJobs& program_pdf_helper_jobs() {
    static PdfHelperJobs jobs;
    return jobs;
}

}  // namespace zorvane::processing
