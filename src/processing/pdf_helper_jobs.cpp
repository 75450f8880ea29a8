#include "src/processing/pdf_helper_jobs.h"

#include <csignal>

#include "src/processing/pdf_helper_warm.h"

namespace zorvane::processing {

PdfHelperJobs::PdfHelperJobs() = default;

PdfHelperJobs::~PdfHelperJobs() = default;

WarmPdfHelper* PdfHelperJobs::warm_helper(const std::string& program) {
    const std::lock_guard guard(lock_);
    if (stopping_) {
        return nullptr;
    }
    auto& helper = warm_[program];
    if (!helper) {
        helper = std::make_unique<WarmPdfHelper>(program);
    }
    return helper.get();
}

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
    for (const auto& [program, helper] : warm_) {
        helper->close();
    }
}

bool PdfHelperJobs::stopping() const {
    const std::lock_guard guard(lock_);
    return stopping_;
}

PdfHelperJobs& program_pdf_helper_jobs() {
    // Never destroyed: the program may exit while a pool thread still runs a job. Its warm
    // helpers end with the program (their socket closes, and death with its parent).
    static auto* jobs = new PdfHelperJobs;
    return *jobs;
}

}  // namespace zorvane::processing
