#include "src/documents/document_search.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "src/documents/document_rows.h"
#include "src/util/html_text.h"

namespace zorvane::documents {
namespace {

constexpr std::string_view open_marker = "\xEE\x80\x80";         // U+E000
constexpr std::string_view close_marker = "\xEE\x80\x81";        // U+E001
constexpr std::string_view open_check_marker = "\xEE\x80\x82";   // U+E002
constexpr std::string_view close_check_marker = "\xEE\x80\x83";  // U+E003

// The company's newest matches are taken from the index in row order (cheap: no ranking,
// and the company is checked on a covering index); then the matches from the oldest of
// them on are ranked. (A bound on the row, unlike a list of rows, lets the index rank in
// one pass.) The excerpt is rendered twice with different markers (see html_snippet).
const std::string& full_text_sql() {
    static const std::string sql =
        std::string(
            "\n"
            "WITH candidates AS (\n"
            "  SELECT documents_fts.rowid AS text_rowid\n"
            "  FROM documents_fts\n"
            "  JOIN document_text dt ON dt.rowid = documents_fts.rowid\n"
            "  JOIN documents d ON d.id = dt.document_id\n"
            "  WHERE documents_fts MATCH ?1 AND d.company = ?2\n"
            "  ORDER BY documents_fts.rowid DESC\n"
            "  LIMIT ?3\n"
            ")\n"
            "SELECT\n"
            "  d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size,\n"
            "  d.page_count, d.doc_type, d.status, d.error, d.source,\n"
            "  d.created_at, d.updated_at,\n"
            "  (SELECT COUNT(*) FROM document_links l WHERE l.document_id = d.id) AS link_count,\n"
            "  s.csv_path AS statement_csv_path,\n"
            "  snippet(documents_fts, 0, char(57344), char(57345), '…', 32) AS snippet,\n"
            "  snippet(documents_fts, 0, char(57346), char(57347), '…', 32) AS snippet_check\n"
            "FROM documents_fts\n"
            "JOIN document_text dt ON dt.rowid = documents_fts.rowid\n"
            "JOIN documents d ON d.id = dt.document_id\n"
            "LEFT JOIN document_statements s ON s.document_id = d.id\n"
            "WHERE documents_fts MATCH ?1\n"
            "  AND documents_fts.rowid >= (SELECT MIN(text_rowid) FROM candidates)\n"
            "  AND d.company = ?2\n"
            "ORDER BY rank\n"
            "LIMIT ?4\n");
    return sql;
}

const std::string& name_sql() {
    static const std::string sql =
        std::string(document_columns_sql) +
        "WHERE d.company = ?1\n"
        "  AND (d.filename LIKE ?2 OR IFNULL(s.csv_path, '') LIKE ?2)\n"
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

std::expected<DocumentSearchHit, DbError> read_full_text_hit(const Row& row) {
    auto hit = read_document_search_hit(row);
    if (!hit) {
        return hit;
    }
    const auto check = row.text("snippet_check");
    if (!check) {
        return std::unexpected(check.error());
    }
    hit->snippet = html_snippet(hit->snippet, *check);
    return hit;
}

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

}  // namespace

std::string html_snippet(std::string_view marked, std::string_view check) {
    std::string out;
    out.reserve(marked.size() + 16);
    bool open = false;
    std::size_t at = 0;
    std::size_t check_at = 0;
    while (at < marked.size()) {
        if (starts_with_at(marked, at, open_marker) &&
            starts_with_at(check, check_at, open_check_marker)) {
            if (!open) {
                out += "<b>";
                open = true;
            }
            at += open_marker.size();
            check_at += open_check_marker.size();
            continue;
        }
        if (starts_with_at(marked, at, close_marker) &&
            starts_with_at(check, check_at, close_check_marker)) {
            if (open) {
                out += "</b>";
                open = false;
            }
            at += close_marker.size();
            check_at += close_check_marker.size();
            continue;
        }
        if (check_at >= check.size() || marked[at] != check[check_at]) {
            // The two renderings disagree outside their markers: show the text alone.
            return escape_html(marked);
        }
        util::append_html_escaped(out, marked[at]);
        ++at;
        ++check_at;
    }
    if (open) {
        out += "</b>";
    }
    return out;
}

std::expected<std::vector<DocumentSearchHit>, DbError> search_documents(
    ConnectionPool& pool, bool full_text, std::string_view company, std::string_view query,
    std::uint32_t limit) {
    if (query.empty()) {
        return std::vector<DocumentSearchHit>{};
    }
    const std::string pattern = "%" + std::string(query) + "%";
    std::expected<std::vector<DocumentSearchHit>, DbError> text_hits;
    if (full_text) {
        const auto expression = join_search_terms(query);
        text_hits = run_search(pool, full_text_sql(), {expression, company},
                               {std::max<std::int64_t>(search_candidate_count, limit), limit},
                               read_full_text_hit);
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
