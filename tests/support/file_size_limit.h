// Makes writes past a given file size fail (EFBIG) for as long as it lives, also for root,
// which ignores permission bits: the way tests make a write fail part-way. SIGXFSZ is
// ignored meanwhile so the process is not killed. Affects the whole process; tests that
// use it run one at a time in their executable.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace zorvane::testing {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
        rlimit limit = previous_limit_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    void (*previous_handler_)(int);
    rlimit previous_limit_{};
};

}  // namespace zorvane::testing
