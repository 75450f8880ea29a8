// SQL functions the document search registers on every connection of the documents
// database (when the engine offers FTS5):
//
// - zorvane_search_tokens(text): the tokens the full-text index makes of `text` (its own
//   tokenizer, lower-cased and folded as the index stores them), joined by single spaces.
//   The search uses it to find the indexed words a typed prefix stands for.
// - zorvane_bm25(documents_fts, groups, idfs): the Okapi BM25 score of the current match,
//   as FTS5's bm25() computes it (k1 1.2, b 0.75, average length over the whole index,
//   the result negated so that better matches sort first), with two differences that
//   keep it cheap however common a word is: the inverse document frequencies are given
//   (`idfs`, one number per group, separated by spaces) instead of counted over the whole
//   index at every query, and the expression's phrases are counted in groups (`groups`,
//   the group of each phrase, separated by spaces) so that a word searched as several
//   alternative phrases counts as one word, as its prefix query would.
#pragma once

#include <expected>

#include "src/documents/db_error.h"

struct sqlite3;

namespace zorvane::documents {

// Registers both functions on `handle`. Does nothing when the engine has no FTS5.
[[nodiscard]] std::expected<void, DbError> register_search_functions(sqlite3* handle);

}  // namespace zorvane::documents
