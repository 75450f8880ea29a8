/*
 * Reads and writes the documents table and the tables that refer to it (text, extractions, links,
 * statements), and returns records, sets of keys or finished JSON text. The list functions build
 * their condition in one shared helper, so the same filter selects the same documents in each
 * form. Functions offered for both a pool and a connection share one template. The two JSON
 * functions hold one connection and one transaction over several statements, while the others run
 * their statements through the pool or the connection they are given. A failed statement ends the
 * call with its DbError.
 */
#include "src/documents/document_queries.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_writer.h"
#include "records/reply_encoders.h"
#include "src/documents/document_rows.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/util/memory_pages.h"

namespace zorvane::documents {
namespace {

// An empty text counts as no filter, the same as an absent one, so a blank status does not search
// for documents with a blank status.
bool present(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The upper bound of a date range. A plain date (ten bytes, no 'T') stands for the whole
// day: "T23:59:59Z" is appended, the largest whole-second time of the day. (A fraction
// such as ".999Z" would sort before "59Z" and leave out the day's last second.)
std::string upper_created_bound(const std::string& created_to) {
    // The bound is compared as text, where a longer string sorts after its own prefix:
    // "2024-03-31" alone would leave out "2024-03-31T08:00:00Z". Completed to
    // "2024-03-31T23:59:59Z" it takes that moment in. A bound that already has a time passes
    // through unchanged.
    if (created_to.size() == 10 && created_to.find('T') == std::string::npos) {
        return created_to + "T23:59:59Z";
    }
    return created_to;
}

// The WHERE clause of a company's list with `filter` (over `documents d`) and its
// parameters, which point into `filter`, `company` and `created_to`, so those must
// outlive the run.
std::string list_documents_where(std::string_view company, const DocumentListFilter& filter,
                                 std::string& created_to, Parameters& parameters) {
    // Each "?" is added together with its parameter, because they are matched by position. A
    // filter with status "failed" and `linked` false gives " WHERE d.company = ? AND d.status = ?
    // AND d.link_count = 0" with two parameters. The leading space lets callers append the clause
    // directly to their SELECT, which must name the table `d`.
    std::string sql = " WHERE d.company = ?";
    parameters.push_back(company);
    if (present(filter.doc_type)) {
        sql += " AND d.doc_type = ?";
        parameters.push_back(*filter.doc_type);
    }
    if (present(filter.status)) {
        sql += " AND d.status = ?";
        parameters.push_back(*filter.status);
    }
    // A plain date needs no completion at this end: "2024-03-01" sorts before
    // "2024-03-01T00:00:00Z", so the whole first day is included.
    if (present(filter.created_from)) {
        sql += " AND d.created_at >= ?";
        parameters.push_back(*filter.created_from);
    }
    if (present(filter.created_to)) {
        sql += " AND d.created_at <= ?";
        // Written into the caller's string, since a local one would be gone before the statement
        // runs.
        created_to = upper_created_bound(*filter.created_to);
        parameters.push_back(created_to);
    }
    // When `linked` is unset neither branch applies, and documents with and without links are both
    // listed.
    if (filter.linked == false) {
        sql += " AND d.link_count = 0";
    } else if (filter.linked == true) {
        sql += " AND d.link_count > 0";
    }
    return sql;
}

// The statement files of the documents the list's WHERE clause selects, by document id:
// one read of the few documents that have one, where joining document_statements to every
// listed row looked each row up in its index.
std::expected<StatementPaths, DbError> list_statement_paths(Connection& connection,
                                                            std::string_view where,
                                                            const Parameters& parameters) {
    StatementPaths paths;
    // Uses the caller's clause and parameters unchanged, so `documents` must keep the alias `d`
    // here, and a caller that wants both reads to agree must run them in one transaction.
    auto read = for_each_row(
        connection,
        "SELECT d.id, s.csv_path AS statement_csv_path FROM document_statements s JOIN "
        "documents d ON d.id = s.document_id" +
            std::string(where),
        parameters, [&](const Row& row) -> std::expected<void, DbError> {
            auto id = row.text_view_at(0, false);
            if (!id) {
                return std::unexpected(std::move(id.error()));
            }
            auto path = row.text_view_at(1, true);
            if (!path) {
                // An unreadable path does not end this read. Its error is stored under the
                // document's id and travels with the map to the code that writes that document's
                // row.
                paths.emplace(std::string(**id), std::unexpected(std::move(path.error())));
            } else if (*path) {
                // Both texts are copied, as the map outlives the row. A NULL path adds no entry,
                // and if an id came twice, emplace would keep the first path.
                paths.emplace(std::string(**id), std::string(**path));
            }
            return {};
        });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return paths;
}

// Room for one document's JSON object: its keys and fixed-width values come to about
// 300 bytes, with room left for ordinary names. A longer text only makes the reply grow.
constexpr std::size_t document_json_estimate = 512;

}  // namespace

namespace {

// `Source` is either the pool or a single connection. With a connection the read runs inside
// whatever transaction the caller has open there, and so sees that transaction's own uncommitted
// rows.
template <typename Source>
std::expected<std::optional<DocumentRecord>, DbError> get_document_in(Source& source,
                                                                      std::string_view id) {
    // Joined once, on the first call, and reused by later ones; the initialization of a local
    // static is thread-safe.
    static const std::string sql = std::string(document_columns_sql) + " WHERE d.id = ?";
    return read_first_row(source, sql, {id}, read_document_row);
}

template <typename Source>
std::expected<std::optional<DocumentRecord>, DbError> find_document_by_sha_in(
    Source& source, std::string_view company, std::string_view sha256) {
    static const std::string sql =
        std::string(document_columns_sql) + " WHERE d.company = ? AND d.sha256 = ?";
    // At most one row can match, because company and content hash together are unique; the
    // conflict clause of the insert below relies on the same index.
    return read_first_row(source, sql, {company, sha256}, read_document_row);
}

template <typename Source>
std::expected<bool, DbError> insert_document_row_in(Source& source,
                                                    const DocumentRecord& document) {
    // The conflict clause names the company-and-content index only: another store of the
    // same content for the company (another process, say) leaves its row in place and
    // this insert changes nothing, while any other refusal still fails.
    static constexpr std::string_view sql =
        "\n"
        "INSERT INTO documents (id, company, sha256, filename, media_type, byte_size, page_count,\n"
        "  doc_type, status, error, attempts, source, created_at, updated_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT (company, sha256) DO NOTHING\n";
    // Both branches are wrapped in BindValue because the conditional operator needs one common
    // type; an unknown page count is stored as NULL, not as 0.
    const BindValue page_count = document.page_count
                                     ? BindValue(static_cast<std::int64_t>(*document.page_count))
                                     : BindValue(nullptr);
    // The values follow the column list of the statement position by position, so a new column
    // needs its name, its "?" and its value at the same place in all three. Attempts start at 0
    // for a new row, whatever the record says.
    const auto inserted = run_statement(source, sql,
                                        {
                                            document.id,
                                            document.company,
                                            document.sha256,
                                            document.filename,
                                            document.media_type,
                                            static_cast<std::int64_t>(document.byte_size),
                                            page_count,
                                            bind_optional_text(document.doc_type),
                                            document.status,
                                            bind_optional_text(document.error),
                                            std::int64_t{0},
                                            document.source,
                                            document.created_at,
                                            document.updated_at,
                                        });
    if (!inserted) {
        return std::unexpected(inserted.error());
    }
    // False means that the company already has this content and its existing row was left as it
    // was. It is not an error, and a caller that needs that row can get it with
    // find_document_by_sha().
    return *inserted > 0;
}

}  // namespace

std::expected<std::optional<DocumentRecord>, DbError> get_document(ConnectionPool& pool,
                                                                   std::string_view id) {
    return get_document_in(pool, id);
}

std::expected<std::optional<DocumentRecord>, DbError> get_document(Connection& connection,
                                                                   std::string_view id) {
    return get_document_in(connection, id);
}

std::expected<std::optional<StoredDocumentText>, DbError> get_document_text(ConnectionPool& pool,
                                                                            std::string_view id) {
    // A document without stored text gives an empty optional, which is distinct from an error.
    // Both columns are read as required text, so a row that lacks either one fails instead of
    // coming back half filled.
    return read_first_row(pool, "SELECT content, method FROM document_text WHERE document_id = ?",
                          {id}, [](const Row& row) -> std::expected<StoredDocumentText, DbError> {
                              auto content = row.text("content");
                              if (!content) {
                                  return std::unexpected(std::move(content.error()));
                              }
                              auto method = row.text("method");
                              if (!method) {
                                  return std::unexpected(std::move(method.error()));
                              }
                              return StoredDocumentText{std::move(*content), std::move(*method)};
                          });
}

std::expected<std::optional<DocumentRecord>, DbError> find_document_by_sha(
    ConnectionPool& pool, std::string_view company, std::string_view sha256) {
    return find_document_by_sha_in(pool, company, sha256);
}

std::expected<std::optional<DocumentRecord>, DbError> find_document_by_sha(
    Connection& connection, std::string_view company, std::string_view sha256) {
    return find_document_by_sha_in(connection, company, sha256);
}

std::expected<std::vector<DocumentRecord>, DbError> list_documents(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter) {
    // Both locals must live until read_rows() has finished, since the parameters point into
    // `created_to` as well as into the filter.
    std::string created_to;
    Parameters parameters;
    const auto where = list_documents_where(company, filter, created_to, parameters);
    return read_rows(pool,
                     std::string(document_columns_sql) + where + " ORDER BY d.created_at DESC",
                     parameters, read_document_row);
}

// Hands over one record at a time instead of collecting the list, so memory does not grow with the
// number of documents. The record lives only during the call to `visit`, which must copy what it
// wants to keep. If a later row fails, the earlier ones have already been visited.
std::expected<void, DbError> visit_documents(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter,
    const std::function<void(const DocumentRecord&)>& visit) {
    std::string created_to;
    Parameters parameters;
    const auto where = list_documents_where(company, filter, created_to, parameters);
    return for_each_row(pool,
                        std::string(document_columns_sql) + where + " ORDER BY d.created_at DESC",
                        parameters, [&](const Row& row) -> std::expected<void, DbError> {
                            auto document = read_document_row(row);
                            if (!document) {
                                return std::unexpected(std::move(document.error()));
                            }
                            visit(*document);
                            return {};
                        });
}

std::expected<std::string, DbError> list_documents_json(ConnectionPool& pool,
                                                        std::string_view company,
                                                        const DocumentListFilter& filter) {
    std::string created_to;
    Parameters parameters;
    const auto where = list_documents_where(company, filter, created_to, parameters);
    // One connection is borrowed for the whole function, because a transaction belongs to a
    // connection and separate calls on the pool need not get the same one.
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    // One read transaction, so the count and the rows see the same documents.
    auto transaction = Transaction::begin(**connection);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    // A whole company's list runs to megabytes. Fresh memory costs a page fault per 4 KiB
    // page as it is first written, which made up most of a long list's time; the text is
    // therefore sized from the count once, on huge pages where the kernel has them, and
    // each row is written straight into it from the statement's columns (no record).
    const auto rows = count(**connection, "SELECT COUNT(*) FROM documents d" + where, parameters);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    // Read up front under the same transaction, so that the paths belong to the same state of the
    // documents as the rows written below.
    auto statement_paths = list_statement_paths(**connection, where, parameters);
    if (!statement_paths) {
        return std::unexpected(std::move(statement_paths.error()));
    }
    std::string json;
    // For 1000 documents this reserves 512,000 bytes on top of the fixed initial part. The count
    // is raised to at least 0 before the cast, since a negative one would turn into an enormous
    // unsigned size.
    json.reserve(records::reply_initial_capacity +
                 static_cast<std::size_t>(std::max<std::int64_t>(*rows, 0)) *
                     document_json_estimate);
    // Must come after the reservation, which fixes the address, and before the first bytes are
    // written to it, since a page already touched has had its fault.
    util::prefer_huge_pages(json.data(), json.capacity());
    json += '[';
    auto written = for_each_row(
        **connection,
        std::string(document_list_columns_sql) + where + " ORDER BY d.created_at DESC",
        parameters, [&](const Row& row) -> std::expected<void, DbError> {
            // A size of 1 means that only the opening bracket is there, so the first object gets
            // no comma. No rows at all give "[]".
            if (json.size() > 1) {
                json += ',';
            }
            return write_document_row_json(json, row, *statement_paths);
        });
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    // The text is returned only after the transaction has ended properly; a failed commit gives
    // the error instead.
    if (auto ended = transaction->commit(); !ended) {
        return std::unexpected(std::move(ended.error()));
    }
    json += ']';
    return json;
}

// Like list_documents_json(), but each object also carries its extraction, the result is capped,
// and the documents can be limited to given ids. Absent `ids` mean no such limit, while an empty
// list selects nothing and gives "[]".
std::expected<std::string, DbError> documents_fields_json(
    ConnectionPool& pool, std::string_view company, const DocumentListFilter& filter,
    const std::optional<std::vector<std::string>>& ids) {
    std::string created_to;
    Parameters parameters;
    auto where = list_documents_where(company, filter, created_to, parameters);
    std::string id_list;
    if (ids) {
        // The ids travel as one JSON array in one parameter, so the statement text is the same for
        // two ids as for two thousand: "a" and "b" become ["a","b"], which json_each turns back
        // into rows. With the `replace` handler, bytes that are not valid UTF-8 become the
        // replacement character, where the default handler would throw.
        id_list = nlohmann::json(*ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        where += " AND d.id IN (SELECT value FROM json_each(?))";
        // Added last because its "?" stands last in the clause. `id_list` must stay unchanged
        // until both statements below have run, as the parameter is a view of it.
        parameters.push_back(std::string_view(id_list));
    }
    auto connection = pool.acquire();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto transaction = Transaction::begin(**connection);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    // This read has no limit, so it may hold paths of documents that the capped statement below
    // leaves out; they are simply not used.
    auto statement_paths = list_statement_paths(**connection, where, parameters);
    if (!statement_paths) {
        return std::unexpected(std::move(statement_paths.error()));
    }
    // The list's columns first, by position, then the extraction's.
    std::string sql(document_list_columns_sql);
    // Puts the two extra columns at the end of the column list, which leaves the positions of the
    // earlier ones alone. The search text must occur in the list's SQL exactly as written here,
    // line break included: if it were not found, insert() would throw std::out_of_range.
    sql.insert(sql.find("\nFROM documents d"), ",\n  e.fields_json, e.confidence");
    // A left join keeps documents that have no extraction; their two columns come back NULL. The
    // join is appended without a space, so the list's SQL must end where a new word can follow.
    // Because of the descending order, the limit cuts off the oldest documents, and the reply does
    // not say that it did.
    sql += "LEFT JOIN document_extractions e ON e.document_id = d.id" + where +
           " ORDER BY d.created_at DESC LIMIT " + std::to_string(most_documents_with_fields);
    std::string json;
    // Room for 16 documents, 8192 bytes, plus the initial part; a longer reply grows as it is
    // written.
    json.reserve(records::reply_initial_capacity + document_json_estimate * 16);
    json += '[';
    auto written = for_each_row(
        **connection, sql, parameters, [&](const Row& row) -> std::expected<void, DbError> {
            if (json.size() > 1) {
                json += ',';
            }
            if (auto document = write_document_row_json(json, row, *statement_paths); !document) {
                return document;
            }
            // Read by name, unlike the list's own columns. An error here comes after part of the
            // object has been written, but the whole text is then dropped with the failed run.
            auto fields = row.optional_text("fields_json");
            if (!fields) {
                return std::unexpected(std::move(fields.error()));
            }
            auto confidence = row.optional_real("confidence");
            if (!confidence) {
                return std::unexpected(std::move(confidence.error()));
            }
            // Reopens the object just written by taking off its closing brace, so that one more
            // member fits in: {"id":"a"} becomes {"id":"a","extraction":null}. This needs the row
            // writer to end with exactly that brace, with nothing after it, and to have written at
            // least one member before the comma.
            json.pop_back();
            json += ",\"extraction\":";
            if (*fields) {
                json += "{\"fieldsJson\":";
                // The stored JSON goes out as a string, not as a nested object: {"total":5} is
                // sent as "{\"total\":5}", and the receiver has to parse it a second time. Its
                // content is therefore not checked here.
                records::append_json_string(json, **fields);
                json += ",\"confidence\":";
                if (*confidence) {
                    records::append_f64(json, **confidence);
                } else {
                    records::append_null(json);
                }
                json += '}';
            } else {
                records::append_null(json);
            }
            // Puts back the brace removed above, in both the filled and the null case.
            json += '}';
            return {};
        });
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    if (auto ended = transaction->commit(); !ended) {
        return std::unexpected(std::move(ended.error()));
    }
    json += ']';
    return json;
}

std::expected<std::optional<DocumentTextRecord>, DbError> document_text_of(
    ConnectionPool& pool, std::string_view document_id) {
    // The same query as in get_document_text(), returned as a different record type; a change to
    // the table's columns has to be made in both.
    return read_first_row(pool, "SELECT content, method FROM document_text WHERE document_id = ?",
                          {document_id},
                          [](const Row& row) -> std::expected<DocumentTextRecord, DbError> {
                              auto content = row.text("content");
                              if (!content) {
                                  return std::unexpected(content.error());
                              }
                              auto method = row.text("method");
                              if (!method) {
                                  return std::unexpected(method.error());
                              }
                              return DocumentTextRecord{std::move(*content), std::move(*method)};
                          });
}

std::expected<std::optional<DocumentExtractionRecord>, DbError> document_extraction_of(
    ConnectionPool& pool, std::string_view document_id) {
    return read_first_row(
        pool, "SELECT fields_json, confidence FROM document_extractions WHERE document_id = ?",
        {document_id}, [](const Row& row) -> std::expected<DocumentExtractionRecord, DbError> {
            // The fields are required once a row exists, while the confidence may be NULL and is
            // then passed on as an empty optional. No row at all gives an empty optional for the
            // whole record.
            auto fields = row.text("fields_json");
            if (!fields) {
                return std::unexpected(fields.error());
            }
            auto confidence = row.optional_real("confidence");
            if (!confidence) {
                return std::unexpected(confidence.error());
            }
            return DocumentExtractionRecord{std::move(*fields), *confidence};
        });
}

std::expected<std::vector<DocumentLinkRecord>, DbError> document_links_of(
    ConnectionPool& pool, std::string_view document_id) {
    static constexpr std::string_view sql =
        "\n"
        "SELECT id, document_id, company, target_type, target_id, target_label, link_method,\n"
        "  confidence, created_at\n"
        "FROM document_links\n"
        "WHERE document_id = ?\n"
        "ORDER BY created_at DESC\n";
    // A document without links and an id that does not exist both give an empty list, so the
    // result cannot tell them apart.
    return read_rows(pool, sql, {document_id}, read_document_link_row);
}

std::expected<bool, DbError> insert_document_row(ConnectionPool& pool,
                                                 const DocumentRecord& document) {
    return insert_document_row_in(pool, document);
}

// For callers that insert as one step of their own transaction: the row then becomes permanent
// only when they commit.
std::expected<bool, DbError> insert_document_row(Connection& connection,
                                                 const DocumentRecord& document) {
    return insert_document_row_in(connection, document);
}

// Counts one more attempt and either puts the document back in the queue or marks it failed for
// good. With `retry` a document at 2 attempts becomes pending with 3. The caller decides when to
// stop, as no maximum is checked here. The addition happens inside the UPDATE, so two writers
// cannot overwrite each other's count. An unknown id changes nothing and still counts as success.
std::expected<void, DbError> record_document_failure(ConnectionPool& pool, std::string_view id,
                                                     std::string_view error, bool retry) {
    static constexpr std::string_view sql =
        "\n"
        "UPDATE documents\n"
        "SET status = ?, error = ?, attempts = attempts + 1, updated_at = ?\n"
        "WHERE id = ?\n";
    const auto now = now_utc_iso();
    const auto ran = run_statement(pool, sql, {retry ? "pending" : "failed", error, now, id});
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return {};
}

// Puts a claimed document back without counting an attempt, unlike record_document_failure(). The
// condition on the status makes a late call harmless to a document that has already moved on: one
// that is failed, for instance, stays so. The changed rows are not reported, so the caller cannot
// tell the two cases apart.
std::expected<void, DbError> release_document_claim(ConnectionPool& pool, std::string_view id) {
    static constexpr std::string_view sql =
        "UPDATE documents SET status = 'pending', updated_at = ? WHERE id = ? AND status = "
        "'extracting'";
    const auto now = now_utc_iso();
    const auto ran = run_statement(pool, sql, {now, id});
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return {};
}

std::expected<QueueStatus, DbError> document_queue_counts(ConnectionPool& pool,
                                                          std::optional<std::string> message) {
    QueueStatus status;
    // Pairs each query with the field it fills; the first pair spells out the type, and the others
    // are converted to it. The counts are separate reads, so a document that changes status in
    // between may show up in two of them or in none.
    for (const auto& [sql, field] : {
             std::pair<std::string_view, std::uint32_t*>{
                 "SELECT COUNT(*) FROM documents WHERE status = 'pending'", &status.queued},
             {"SELECT COUNT(*) FROM documents WHERE status = 'extracting'", &status.processing},
             {"SELECT COUNT(*) FROM documents WHERE status = 'failed'", &status.failed},
         }) {
        // The first count that fails ends the call, and no partly filled status is returned. A
        // negative count would be stored as 0, since the cast to an unsigned type would make it
        // huge.
        const auto counted = count(pool, sql, {});
        if (!counted) {
            return std::unexpected(counted.error());
        }
        *field = *counted < 0 ? 0 : static_cast<std::uint32_t>(*counted);
    }
    status.message = std::move(message);
    return status;
}

std::expected<std::optional<DeletedDocumentRow>, DbError> delete_document_row(ConnectionPool& pool,
                                                                              std::string_view id) {
    // The row is read first because its content hash is needed after the row is gone. An unknown
    // id ends here with an empty optional and deletes nothing.
    const auto document = get_document(pool, id);
    if (!document) {
        return std::unexpected(document.error());
    }
    if (!*document) {
        return std::nullopt;
    }
    const auto& sha256 = (*document)->sha256;
    const auto deleted = run_statement(pool, "DELETE FROM documents WHERE id = ?", {id});
    if (!deleted) {
        return std::unexpected(deleted.error());
    }
    // Counted after the delete, so the removed row no longer counts, and over all companies, since
    // the condition names only the hash. If two companies hold the same content, deleting the
    // first row reports false and deleting the second reports true: no row uses that content any
    // longer.
    const auto remaining = count(pool, "SELECT COUNT(*) FROM documents WHERE sha256 = ?", {sha256});
    if (!remaining) {
        return std::unexpected(remaining.error());
    }
    return DeletedDocumentRow{sha256, *remaining == 0};
}

namespace {

// The "id" column of every row, as a set.
std::expected<std::unordered_set<std::string>, DbError> read_id_set(ConnectionPool& pool,
                                                                    std::string_view sql,
                                                                    const Parameters& parameters) {
    std::unordered_set<std::string> ids;
    // The ids are collected by the callback as a side effect, and the set drops duplicates. The
    // `true` for each row only satisfies read_rows(), which wants a value per row; its list is
    // thrown away and only its error is used.
    auto read = read_rows(pool, sql, parameters, [&](const Row& row) -> std::expected<bool, DbError> {
        auto added = read_id_row(row, ids);
        if (!added) {
            return std::unexpected(std::move(added.error()));
        }
        return true;
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return ids;
}

}  // namespace

// Collects both the ids and the labels of linked targets, so that a target can be recognized by
// either: a link with id "42" and label "INV-7" adds both. Labels that are NULL or only spaces are
// left out, but the others are returned untrimmed, so the comparison must use the label as stored.
std::expected<std::unordered_set<std::string>, DbError> linked_target_ids(
    ConnectionPool& pool, std::string_view company, std::string_view target_type) {
    static constexpr std::string_view sql =
        "\n"
        "SELECT DISTINCT target_id AS id\n"
        "FROM document_links\n"
        "WHERE company = ? AND target_type = ?\n"
        "UNION\n"
        "SELECT DISTINCT target_label AS id\n"
        "FROM document_links\n"
        "WHERE company = ? AND target_type = ?\n"
        "  AND target_label IS NOT NULL\n"
        "  AND TRIM(target_label) != ''\n";
    // Company and type are given twice, because each half of the UNION has its own two
    // placeholders.
    return read_id_set(pool, sql, {company, target_type, company, target_type});
}

// The content hash serves as the blob key. The set covers every company, so a blob missing from it
// is not used by any document row at the time of the read.
std::expected<std::unordered_set<std::string>, DbError> referenced_blob_keys(ConnectionPool& pool) {
    return read_id_set(pool, "SELECT DISTINCT sha256 AS id FROM documents", {});
}

// The same question for a single key, asked without loading the whole set. The answer holds for
// the moment of the count; a document stored afterwards can make the key referenced again.
std::expected<bool, DbError> blob_key_is_referenced(ConnectionPool& pool, std::string_view key) {
    const auto rows = count(pool, "SELECT COUNT(*) FROM documents WHERE sha256 = ?", {key});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    return *rows > 0;
}

std::expected<std::optional<std::string>, DbError> document_id_for_statement_csv(
    ConnectionPool& pool, std::string_view csv_path) {
    // The path is compared exactly, so it must be spelled as it was stored. A path that belongs to
    // no statement gives an empty optional, not an error.
    return read_first_row(pool, "SELECT document_id FROM document_statements WHERE csv_path = ?",
                          {csv_path}, [](const Row& row) { return row.first_text(); });
}

}  // namespace zorvane::documents
