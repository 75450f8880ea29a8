// What the documents side of the program shares between commands and background tasks
// for the program's lifetime: the database pool, the document worker's wake-up signal
// and pause flag, whether full-text search is available, and which platform
// organization each company belongs to.
//
// Built once by init_documents_db and then only read through references. The pool and
// the signal are safe to use from any thread; the organization map has a lock of its own
// (held only inside its member functions); the pause flag is atomic; fts_available never
// changes after start-up.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "src/documents/connection_pool.h"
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
};

}  // namespace zorvane::documents
