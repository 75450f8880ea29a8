/*
 * Guards the company map with one mutex and hands results out as copies, so callers hold nothing a
 * later change could invalidate.
 */
#include "src/documents/documents_state.h"

namespace zorvane::documents {

void CompanyOrganizations::set(std::string company, std::string organization_id) {
    std::lock_guard lock(mutex_);
    // Plain insert would keep the old organization for a known company.
    organizations_.insert_or_assign(std::move(company), std::move(organization_id));
}

void CompanyOrganizations::clear() {
    std::lock_guard lock(mutex_);
    organizations_.clear();
}

std::optional<std::string> CompanyOrganizations::find(std::string_view company) const {
    std::lock_guard lock(mutex_);
    // The map's transparent comparator accepts the view without building a string.
    const auto found = organizations_.find(company);
    if (found == organizations_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::map<std::string, std::string> CompanyOrganizations::snapshot() const {
    std::lock_guard lock(mutex_);
    // Copied by range because the two maps' comparator types differ.
    return {organizations_.begin(), organizations_.end()};
}

}  // namespace zorvane::documents

namespace zorvane::documents {

void clear_day_book_cache(DocumentsState& documents) {
    documents.day_book.clear();
}

}  // namespace zorvane::documents
