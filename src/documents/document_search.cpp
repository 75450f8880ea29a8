#include "src/documents/document_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "src/documents/document_rows.h"
#include "src/documents/pool_statements.h"
#include "src/util/html_text.h"

namespace zorvane::documents {
namespace {

// The file name is tested on the list index; the statement file through the few documents
// that have one. (A document without a statement file matched only a pattern of nothing
// but '%', which matches every file name as well.)
const std::string& name_sql() {
    static const std::string sql =
        std::string(document_columns_sql) +
        "WHERE d.company = ?1\n"
        "  AND (d.filename LIKE ?2\n"
        "       OR d.id IN (SELECT document_id FROM document_statements WHERE csv_path LIKE ?2))\n"
        "ORDER BY d.created_at DESC\n"
        "LIMIT ?3\n";
    return sql;
}

const std::string& like_text_sql() {
    static const std::string sql =
        std::string(document_columns_sql) +
        "LEFT JOIN document_text dt ON dt.document_id = d.id\n"
        "WHERE d.company = ?1\n"
        "  AND (dt.content LIKE ?2 OR d.filename LIKE ?2 OR IFNULL(s.csv_path, '') LIKE ?2)\n"
        "ORDER BY d.created_at DESC\n"
        "LIMIT ?3\n";
    return sql;
}

// Runs one search statement, binding `texts` to ?1, ?2, ... and then `numbers`.
template <typename Read>
std::expected<std::vector<DocumentSearchHit>, DbError> run_search(
    ConnectionPool& pool, std::string_view sql, std::initializer_list<std::string_view> texts,
    std::initializer_list<std::int64_t> numbers, Read read) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    auto statement = (*connection)->prepare(sql);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    int index = 1;
    for (const auto text : texts) {
        if (auto bound = statement->bind(index++, text); !bound) {
            return std::unexpected(bound.error());
        }
    }
    for (const auto number : numbers) {
        if (auto bound = statement->bind(index++, number); !bound) {
            return std::unexpected(bound.error());
        }
    }
    std::vector<DocumentSearchHit> hits;
    while (true) {
        const auto stepped = statement->step();
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        if (!*stepped) {
            return hits;
        }
        auto hit = read(statement->row());
        if (!hit) {
            return std::unexpected(std::move(hit.error()));
        }
        hits.push_back(std::move(*hit));
    }
}

// A LIKE hit: the fallback snippet, escaped.
auto like_hit_reader(std::string_view query) {
    return [query](const Row& row) -> std::expected<DocumentSearchHit, DbError> {
        auto hit = read_document_list_row(row, query);
        if (hit) {
            hit->snippet = escape_html(hit->snippet);
        }
        return hit;
    };
}

// How many of the newest indexed texts the words' document frequencies are counted in.
constexpr std::int64_t frequency_window = 5'000;
// A word (its last token longer than the index's two-letter prefixes) that begins at
// most this many indexed words is searched as those words, one phrase each; beyond it,
// as a prefix.
constexpr std::size_t max_word_completions = 32;

// One word of the search: its phrase or phrases (alternatives) in the expression.
struct SearchWord {
    std::vector<std::string> phrases;
};

// The full-text form of a search: the match expression, and the group (word) of each of
// its phrases in the order they appear.
struct FullTextQuery {
    std::vector<SearchWord> words;
    std::string expression;
    std::string groups;
};

std::string word_expression(const SearchWord& word) {
    if (word.phrases.size() == 1) {
        return word.phrases.front();
    }
    std::string expression = "(";
    for (std::size_t index = 0; index < word.phrases.size(); ++index) {
        if (index > 0) {
            expression += " OR ";
        }
        expression += word.phrases[index];
    }
    expression += ")";
    return expression;
}

std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (byte & 0xC0) != 0x80; }));
}

// The indexed words that begin with `prefix`, at most `most` + 1 of them (one more than
// wanted tells that there are too many). Each is found by one step of the vocabulary.
std::expected<std::vector<std::string>, DbError> completions(Connection& connection,
                                                             const std::string& prefix,
                                                             std::size_t most) {
    std::vector<std::string> found;
    std::string from = prefix;
    while (found.size() <= most) {
        auto term = read_first_row(
            connection, "SELECT term FROM documents_fts_terms WHERE term >= ? LIMIT 1", {from},
            [](const Row& row) { return row.first_text(); });
        if (!term) {
            return std::unexpected(std::move(term.error()));
        }
        if (!*term || !(*term)->starts_with(prefix)) {
            break;
        }
        found.push_back(std::move(**term));
        // The least text after this word: no indexed word holds a byte below 0x01.
        from = found.back() + '\x01';
    }
    return found;
}

// Each word of the search becomes a phrase of its tokens, the last one a prefix. A prefix
// that the index does not keep a list for is replaced by the few words it stands for:
// the index would otherwise merge the lists of all of them, in every statement, before
// giving a first row. The words match the same documents either way.
std::expected<FullTextQuery, DbError> full_text_query(Connection& connection,
                                                      std::string_view query) {
    FullTextQuery full_text;
    for (const auto& word : search_words(query)) {
        auto tokens = read_first_row(connection, "SELECT zorvane_search_tokens(?)", {word},
                                     [](const Row& row) { return row.first_text(); });
        if (!tokens) {
            return std::unexpected(std::move(tokens.error()));
        }
        if (!*tokens || (*tokens)->empty()) {
            continue;  // nothing to find (the index passes such a phrase by)
        }
        const std::string& all = **tokens;
        const auto last_start = all.rfind(' ') == std::string::npos ? 0 : all.rfind(' ') + 1;
        const std::string last = all.substr(last_start);
        const std::string leading = all.substr(0, last_start);
        SearchWord search_word;
        if (utf8_length(last) > 2) {
            auto found = completions(connection, last, max_word_completions);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            if (!found->empty() && found->size() <= max_word_completions) {
                for (const auto& term : *found) {
                    search_word.phrases.push_back(quoted_search_phrase(leading + term));
                }
            }
        }
        if (search_word.phrases.empty()) {
            search_word.phrases.push_back(quoted_search_phrase(all) + "*");
        }
        full_text.words.push_back(std::move(search_word));
    }
    for (std::size_t group = 0; group < full_text.words.size(); ++group) {
        if (group > 0) {
            full_text.expression += " AND ";
        }
        full_text.expression += word_expression(full_text.words[group]);
        for (std::size_t phrase = 0; phrase < full_text.words[group].phrases.size(); ++phrase) {
            if (!full_text.groups.empty()) {
                full_text.groups += ' ';
            }
            full_text.groups += std::to_string(group);
        }
    }
    return full_text;
}

// The inverse document frequency of each word, as BM25 weighs it, counted among the
// newest `frequency_window` texts of the index (all of them in a smaller index). The
// window is found in the index's own table of text sizes (one small row per text, by
// row id), which is far quicker to step through than the texts.
std::expected<std::string, DbError> word_weights(Connection& connection,
                                                 const FullTextQuery& full_text) {
    auto oldest = read_first_row(
        connection, "SELECT id FROM documents_fts_docsize ORDER BY id DESC LIMIT 1 OFFSET ?",
        {frequency_window - 1}, [](const Row& row) { return row.first_integer(); });
    if (!oldest) {
        return std::unexpected(std::move(oldest.error()));
    }
    std::int64_t texts = frequency_window;
    std::int64_t from = 0;
    if (*oldest) {
        from = **oldest;
    } else {
        auto all = read_first_row(connection, "SELECT COUNT(*) FROM documents_fts_docsize", {},
                                  [](const Row& row) { return row.first_integer(); });
        if (!all) {
            return std::unexpected(std::move(all.error()));
        }
        texts = all->value_or(0);
        from = std::numeric_limits<std::int64_t>::min();
    }
    std::string weights;
    for (const auto& word : full_text.words) {
        const auto expression = word_expression(word);
        auto hits = read_first_row(
            connection,
            "SELECT COUNT(*) FROM documents_fts WHERE documents_fts MATCH ? AND rowid >= ?",
            {expression, from}, [](const Row& row) { return row.first_integer(); });
        if (!hits) {
            return std::unexpected(std::move(hits.error()));
        }
        const auto found = static_cast<double>(hits->value_or(0));
        double idf = std::log((static_cast<double>(texts) - found + 0.5) / (found + 0.5));
        if (idf <= 0.0) {
            idf = 1e-6;
        }
        if (!weights.empty()) {
            weights += ' ';
        }
        weights += fmt::format("{:.17g}", idf);
    }
    return weights;
}

// The company's newest matches, taken from the index in row order, each scored.
constexpr std::string_view candidates_sql =
    "\n"
    "SELECT documents_fts.rowid AS text_rowid, zorvane_bm25(documents_fts, ?3, ?4) AS score\n"
    "FROM documents_fts\n"
    "JOIN document_text dt ON dt.rowid = documents_fts.rowid\n"
    "JOIN documents d ON d.id = dt.document_id\n"
    "WHERE documents_fts MATCH ?1 AND d.company = ?2\n"
    "ORDER BY documents_fts.rowid DESC\n"
    "LIMIT ?5\n";

// The chosen matches with their documents and excerpts. The unary + keeps the row list a
// filter: as a constraint it would start the index's query over for every listed row.
const std::string& hits_sql() {
    static const std::string sql =
        "\n"
        "SELECT\n"
        "  d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size,\n"
        "  d.page_count, d.doc_type, d.status, d.error, d.source,\n"
        "  d.created_at, d.updated_at, d.link_count,\n"
        "  s.csv_path AS statement_csv_path,\n"
        "  documents_fts.rowid AS text_rowid,\n"
        "  zorvane_html_snippet(documents_fts, 0, '…', 32) AS snippet\n"
        "FROM documents_fts\n"
        "JOIN document_text dt ON dt.rowid = documents_fts.rowid\n"
        "JOIN documents d ON d.id = dt.document_id\n"
        "LEFT JOIN document_statements s ON s.document_id = d.id\n"
        "WHERE documents_fts MATCH ?1\n"
        "  AND documents_fts.rowid >= ?2\n"
        "  AND +documents_fts.rowid IN (SELECT value FROM json_each(?3))\n";
    return sql;
}

struct ScoredRow {
    std::int64_t rowid;
    double score;
};

// The text hits: the company's newest max(search_candidate_count, limit) matches, the
// best `limit` of them by score, best first.
std::expected<std::vector<DocumentSearchHit>, DbError> full_text_hits(
    ConnectionPool& pool, std::string_view company, std::string_view query,
    std::uint32_t limit) {
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto full_text = full_text_query(**connection, query);
    if (!full_text) {
        return std::unexpected(std::move(full_text.error()));
    }
    if (full_text->words.empty()) {
        return std::vector<DocumentSearchHit>{};
    }
    auto weights = word_weights(**connection, *full_text);
    if (!weights) {
        return std::unexpected(std::move(weights.error()));
    }
    std::vector<ScoredRow> candidates;
    auto scanned = for_each_row(
        **connection, candidates_sql,
        {full_text->expression, company, full_text->groups, *weights,
         std::max<std::int64_t>(search_candidate_count, limit)},
        [&](const Row& row) -> std::expected<void, DbError> {
            const auto rowid = row.integer("text_rowid");
            if (!rowid) {
                return std::unexpected(rowid.error());
            }
            const auto score = row.optional_real("score");
            if (!score) {
                return std::unexpected(score.error());
            }
            candidates.push_back({*rowid, score->value_or(0)});
            return {};
        });
    if (!scanned) {
        return std::unexpected(std::move(scanned.error()));
    }
    // Between equal scores the older text first, as the index orders them itself.
    std::sort(candidates.begin(), candidates.end(), [](const ScoredRow& a, const ScoredRow& b) {
        return a.score != b.score ? a.score < b.score : a.rowid < b.rowid;
    });
    if (candidates.size() > limit) {
        candidates.resize(limit);
    }
    if (candidates.empty()) {
        return std::vector<DocumentSearchHit>{};
    }
    std::string rowids = "[";
    std::int64_t oldest = candidates.front().rowid;
    for (const auto& candidate : candidates) {
        if (rowids.size() > 1) {
            rowids += ',';
        }
        rowids += std::to_string(candidate.rowid);
        oldest = std::min(oldest, candidate.rowid);
    }
    rowids += ']';
    std::unordered_map<std::int64_t, DocumentSearchHit> by_rowid;
    auto read = for_each_row(
        **connection, hits_sql(), {full_text->expression, oldest, rowids},
        [&](const Row& row) -> std::expected<void, DbError> {
            const auto rowid = row.integer("text_rowid");
            if (!rowid) {
                return std::unexpected(rowid.error());
            }
            auto hit = read_document_search_hit(row);
            if (!hit) {
                return std::unexpected(std::move(hit.error()));
            }
            by_rowid.insert_or_assign(*rowid, std::move(*hit));
            return {};
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    std::vector<DocumentSearchHit> hits;
    hits.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        if (auto found = by_rowid.find(candidate.rowid); found != by_rowid.end()) {
            hits.push_back(std::move(found->second));
        }
    }
    return hits;
}

}  // namespace

std::expected<std::vector<DocumentSearchHit>, DbError> search_documents(
    ConnectionPool& pool, bool full_text, std::string_view company, std::string_view query,
    std::uint32_t limit) {
    if (query.empty()) {
        return std::vector<DocumentSearchHit>{};
    }
    const std::string pattern = "%" + std::string(query) + "%";
    std::expected<std::vector<DocumentSearchHit>, DbError> text_hits;
    if (full_text) {
        text_hits = full_text_hits(pool, company, query, limit);
    } else {
        text_hits = run_search(pool, like_text_sql(), {company, pattern}, {limit},
                               like_hit_reader(query));
    }
    if (!text_hits) {
        return std::unexpected(std::move(text_hits.error()));
    }
    auto name_hits =
        run_search(pool, name_sql(), {company, pattern}, {limit}, like_hit_reader(query));
    if (!name_hits) {
        return std::unexpected(std::move(name_hits.error()));
    }

    std::vector<DocumentSearchHit> merged;
    std::unordered_set<std::string> taken;
    for (auto* hits : {&*name_hits, &*text_hits}) {
        for (auto& hit : *hits) {
            if (merged.size() >= limit) {
                return merged;
            }
            if (taken.insert(hit.document.id).second) {
                merged.push_back(std::move(hit));
            }
        }
    }
    return merged;
}

}  // namespace zorvane::documents
