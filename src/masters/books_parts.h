// What a command that reads the books through the day book, or changes them in TallyPrime,
// works on: the gateway state and the documents store that keeps the day book.
#pragma once

#include "src/documents/documents_state.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

struct BooksParts {
    tally::TallyState& tally;
    documents::DocumentsState* documents;  // null before set-up opened the database
};

// Whatever a write may have changed in TallyPrime, the cached day book and group list no
// longer show it: both are emptied, the day book first.
inline void forget_cached_books(tally::TallyState& tally, documents::DocumentsState* documents) {
    if (documents != nullptr) {
        documents::clear_day_book_cache(*documents);
    }
    tally.invalidate_group_cache();
}

inline void forget_cached_books(const BooksParts& parts) {
    forget_cached_books(parts.tally, parts.documents);
}

}  // namespace zorvane::masters
