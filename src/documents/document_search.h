// Searching a company's documents by their extracted text, file name and statement file.
//
// Name hits (file name or statement path, LIKE) come first, newest first; then text hits,
// from the full-text index when there is one (best first), else from a LIKE scan of the
// text (newest first). A document is answered once, the first time it is found.
//
// The full-text path stays fast however common a word is: it takes the company's newest
// `search_candidate_count` matches from the index in row order (no ranking needed for
// that), scores each by BM25 and answers the best. A word found in thousands of the
// company's documents therefore answers the best of its newest 200 matches (or more, when
// the limit is higher), not the best of all of them. The words' document frequencies are
// counted among the newest 5,000 texts of the index (all of them in a smaller index,
// where the order is the index's own bm25 order): counting them over 100,000 texts would
// cost more than the whole search may take. Every word is searched as a prefix; a prefix
// that stands for at most 32 indexed words is searched as those words (the same
// documents, scored as one word), which keeps the index from merging all their lists
// before the first row.
//
// Snippets are HTML-safe: the document's text and names are escaped (& < > " '), and the
// only markup is <b>…</b> around matched words, always balanced. The excerpt is the one
// the index's snippet() chooses, written as HTML by our own function, so nothing in the
// document can stand for a tag.
//
// Read-only; every statement borrows its own connection from the pool. Any thread.
#pragma once

#include "src/util/html_text.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/document_records.h"

namespace zorvane::documents {

// How many of the company's newest full-text matches are ranked.
inline constexpr std::uint32_t search_candidate_count = 200;

// The hits for `query` (trimmed by the caller; a blank query gives no hits and runs no
// statement) among the documents of `company` (exact), at most `limit` of them (the
// caller clamps it). `full_text` says whether the full-text index may be used.
[[nodiscard]] std::expected<std::vector<DocumentSearchHit>, DbError> search_documents(
    ConnectionPool& pool, bool full_text, std::string_view company, std::string_view query,
    std::uint32_t limit);

using util::escape_html;

}  // namespace zorvane::documents
