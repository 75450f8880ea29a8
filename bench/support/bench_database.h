// A documents database in a fresh temporary folder for a benchmark, removed with the
// folder when the benchmark ends. Set-up failures end the benchmark at once: a timing
// over a half-filled database would mislead.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>

#include <stdlib.h>

#include "src/documents/db_error.h"
#include "src/documents/documents_db.h"

namespace zorvane::bench {

class BenchDatabase {
  public:
    BenchDatabase() {
        char pattern[] = "/tmp/zorvane-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        auto opened = documents::init_documents_db(folder_);
        if (!opened) {
            std::fprintf(stderr, "init failed: %s\n", opened.error().c_str());
            std::abort();
        }
        state_ = std::move(*opened);
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;
    ~BenchDatabase() {
        state_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] documents::DocumentsState& state() { return *state_; }
    [[nodiscard]] documents::ConnectionPool& pool() { return *state_->pool; }

    static void check(const std::expected<void, documents::DbError>& result) {
        if (!result) {
            std::fprintf(stderr, "benchmark set-up failed: %s\n", result.error().message.c_str());
            std::abort();
        }
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<documents::DocumentsState> state_;
};

}  // namespace zorvane::bench
