// The error of the documents database layer. `message` is the text a caller passes on
// unchanged (for most failures SQLite's own wording, such as "UNIQUE constraint failed:
// documents.company, documents.sha256"); `kind` lets callers tell a busy pool or an
// unreadable column from a statement the engine refused.
#pragma once

#include <string>

namespace zorvane::documents {

enum class DbErrorKind {
    // The database file could not be opened or a connection could not be set up.
    Open,
    // The engine refused to prepare, bind or run a statement.
    Statement,
    // A column is missing from a row or holds a value of another storage class.
    Decode,
    // No connection became free within the pool's wait limit.
    PoolTimeout,
};

struct DbError {
    DbErrorKind kind;
    std::string message;
};

}  // namespace zorvane::documents
