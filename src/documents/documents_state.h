// What the documents side of the program shares between commands and background tasks
// for the program's lifetime: the database pool, the document worker's wake-up signal
// and pause flag, whether full-text search is available, which platform organization
// each company belongs to, and the day book.
//
// Built once by init_documents_db and then only read through references. The pool and
// the signal are safe to use from any thread; the organization map and the day book have
// a lock of their own each (held only inside their member functions); the pause flag is
// atomic; fts_available never changes after start-up.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/documents/connection_pool.h"
#include "src/documents/day_book_cache.h"
#include "src/platform/notify.h"

namespace zorvane::documents {

// Company name to the platform's organization id. Callers trim both before they store
// or look up; names compare byte for byte.
class CompanyOrganizations {
  public:
    // Adds the pair, replacing an earlier organization of the same company.
    void set(std::string company, std::string organization_id);
    void clear();
    [[nodiscard]] std::optional<std::string> find(std::string_view company) const;
    // A copy of the whole map, taken under the lock.
    [[nodiscard]] std::map<std::string, std::string> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> organizations_;
};

struct DocumentsState {
    std::shared_ptr<ConnectionPool> pool;
    // The document worker waits on it; storing or retrying a document signals it.
    std::shared_ptr<platform::Notify> document_queue_notify = std::make_shared<platform::Notify>();
    CompanyOrganizations company_organizations;
    // Whether documents_fts and its triggers are in place; searches fall back to LIKE
    // when not.
    bool fts_available = false;
    std::atomic<bool> documents_worker_paused{false};
    // Set when a deletion could not remove its blob: the next deletion sweeps the blob store
    // first (documents/blob_sweep.h).
    std::atomic<bool> blob_sweep_due{false};
    // The last company and period of vouchers read, for a minute. Commands that change
    // vouchers in TallyPrime empty it once their change has gone through.
    DayBookCache day_book;
};

// Empties the day book. The commands that post, delete, alter, restore or undo vouchers,
// record journals and payables, or import from CSV call it once their change has gone
// through, just before they empty the group cache of TallyState.
void clear_day_book_cache(DocumentsState& documents);

}  // namespace zorvane::documents
