// The documents database at 100,000 documents with extracted text: listing a company's
// documents and searching their text. Run with --benchmark_repetitions=N to get medians;
// the counters report the database's size on disk.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_database.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_rows.h"
#include "src/documents/documents_db.h"
#include "src/documents/now_utc_iso.h"

namespace zorvane::documents {
namespace {

constexpr int document_count = 100'000;
constexpr int company_count = 10;
constexpr int words_per_document = 80;

// Ledger-like vocabulary: a few very common words and many rare ones, as in real bills.
std::vector<std::string> make_vocabulary() {
    std::vector<std::string> words = {"invoice", "gst",  "tax",  "total", "amount", "rupees",
                                      "date",    "bill", "paid", "cgst",  "sgst",   "hsn"};
    for (int index = 0; index < 5000; ++index) {
        // The closing letter keeps one word from being a prefix of another, so each
        // query below matches the share of documents its comment gives.
        words.push_back("item" + std::to_string(index) + "z");
    }
    return words;
}

struct Fixture {
    bench::BenchDatabase database;
    double size_mib = 0;

    Fixture() {
        fill();
        std::uintmax_t bytes = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(database.folder() / "documents")) {
            if (entry.is_regular_file()) {
                bytes += entry.file_size();
            }
        }
        size_mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    }

    void fill() {
        const auto vocabulary = make_vocabulary();
        std::mt19937 random(42);
        // Zipf-like: low indexes are drawn far more often than high ones.
        std::geometric_distribution<std::size_t> common(0.08);
        std::uniform_int_distribution<std::size_t> any(0, vocabulary.size() - 1);
        auto connection = database.pool().acquire().value();
        auto transaction = Transaction::begin(*connection, TransactionMode::Immediate).value();
        auto insert_document = connection
                                   ->prepare(
                                       "INSERT INTO documents (id, company, sha256, filename, "
                                       "media_type, byte_size, status, source, created_at, "
                                       "updated_at) VALUES (?, ?, ?, ?, 'application/pdf', ?, "
                                       "'ready', 'upload', ?, ?)")
                                   .value();
        auto insert_text = connection
                               ->prepare(
                                   "INSERT INTO document_text (document_id, content, method) "
                                   "VALUES (?, ?, 'layout')")
                               .value();
        for (int index = 0; index < document_count; ++index) {
            const auto id = "doc-" + std::to_string(index);
            const auto company = "Company " + std::to_string(index % company_count);
            char sha[65];
            std::snprintf(sha, sizeof sha, "%064x", index);
            // One document every 30 seconds, going back from 2026.
            const auto created = utc_iso(std::chrono::system_clock::time_point(
                std::chrono::seconds(1'780'000'000 - std::int64_t{index} * 30)));
            const auto filename = "bill-" + std::to_string(index) + ".pdf";
            std::string text;
            for (int word = 0; word < words_per_document; ++word) {
                const auto pick = word % 4 == 0 ? any(random) : common(random) % vocabulary.size();
                text += vocabulary[pick];
                text += ' ';
            }
            (void)insert_document.bind_all({id, company, std::string_view(sha, 64), filename,
                                            std::int64_t{100'000}, created, created});
            check(insert_document.run());
            (void)insert_text.bind_all({id, text});
            check(insert_text.run());
        }
        check(transaction.commit());
        check(connection->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    static void check(const std::expected<void, DbError>& result) {
        bench::BenchDatabase::check(result);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void report_size(benchmark::State& state) {
    state.counters["db_MiB"] = fixture().size_mib;
    state.counters["documents"] = document_count;
}

// The whole list of one company (10,000 documents): the list has no paging.
void BM_ListDocumentsWholeCompany(benchmark::State& state) {
    auto& pool = fixture().database.pool();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto documents = list_documents(pool, "Company 3", {});
        rows = documents.value().size();
        benchmark::DoNotOptimize(documents);
    }
    state.counters["rows"] = static_cast<double>(rows);
    report_size(state);
}
BENCHMARK(BM_ListDocumentsWholeCompany)->Unit(benchmark::kMillisecond);

// A first screen of the list: one company, one day, not linked.
void BM_ListDocumentsOneDay(benchmark::State& state) {
    auto& pool = fixture().database.pool();
    DocumentListFilter filter;
    filter.linked = false;
    filter.created_from = "2026-05-20";
    filter.created_to = "2026-05-20";
    std::size_t rows = 0;
    for (auto _ : state) {
        auto documents = list_documents(pool, "Company 3", filter);
        rows = documents.value().size();
        benchmark::DoNotOptimize(documents);
    }
    state.counters["rows"] = static_cast<double>(rows);
    report_size(state);
}
BENCHMARK(BM_ListDocumentsOneDay)->Unit(benchmark::kMillisecond);

// The document search's full-text statement: best 50 hits of one company with snippets.
void run_search(benchmark::State& state, std::string_view query) {
    auto& pool = fixture().database.pool();
    const std::string sql = R"(
SELECT d.id, d.company, d.sha256, d.filename, d.media_type, d.byte_size, d.page_count,
  d.doc_type, d.status, d.error, d.source, d.created_at, d.updated_at,
  (SELECT COUNT(*) FROM document_links l WHERE l.document_id = d.id) AS link_count,
  s.csv_path AS statement_csv_path,
  snippet(documents_fts, 0, '<b>', '</b>', '…', 32) AS snippet
FROM documents_fts
JOIN document_text dt ON dt.rowid = documents_fts.rowid
JOIN documents d ON d.id = dt.document_id
LEFT JOIN document_statements s ON s.document_id = d.id
WHERE documents_fts MATCH ?
AND d.company = ?
ORDER BY rank
LIMIT ?)";
    const auto expression = join_search_terms(query);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto connection = pool.acquire().value();
        auto statement = connection->prepare(sql).value();
        (void)statement.bind_all({expression, "Company 3", std::int64_t{50}});
        hits = 0;
        while (statement.step().value()) {
            auto hit = read_document_search_hit(statement.row());
            benchmark::DoNotOptimize(hit);
            ++hits;
        }
    }
    state.counters["hits"] = static_cast<double>(hits);
    report_size(state);
}

// In about 0.4% of the documents.
void BM_SearchRareWord(benchmark::State& state) {
    run_search(state, "item4321z");
}
BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);

// In about 6% of the documents.
void BM_SearchMediumWord(benchmark::State& state) {
    run_search(state, "item40z");
}
BENCHMARK(BM_SearchMediumWord)->Unit(benchmark::kMillisecond);

// In about 90% of the documents: every match is ranked before the best 50 are kept.
void BM_SearchCommonWord(benchmark::State& state) {
    run_search(state, "cgst");
}
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);

// A very common word and a word in about 6%: both must match.
void BM_SearchTwoWords(benchmark::State& state) {
    run_search(state, "gst item40z");
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvane::documents
