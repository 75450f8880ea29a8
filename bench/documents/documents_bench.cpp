// The documents database at 100,000 documents with extracted text: listing a company's
// documents and searching their text. Run with --benchmark_repetitions=N to get medians;
// the counters report the database's size on disk.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_database.h"
#include "records/reply_encoders.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_rows.h"
#include "src/documents/document_search.h"
#include "src/documents/documents_db.h"
#include "src/documents/now_utc_iso.h"

namespace zorvane::documents {
namespace {

constexpr int document_count = 100'000;
constexpr int company_count = 10;
constexpr int words_per_document = 140;  // about 1 KB of text
// In 9 of every 10 documents, and in no other.
constexpr std::string_view common_word = "ledgerz";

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
        using bench::BenchDatabase;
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
        auto insert_link = connection
                               ->prepare(
                                   "INSERT INTO document_links (id, document_id, company, "
                                   "target_type, target_id, link_method, created_at) VALUES (?, "
                                   "?, ?, 'voucher', ?, 'manual', ?)")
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
            if (index % 10 != 0) {
                text += common_word;
                text += ' ';
            }
            for (int word = 0; word < words_per_document; ++word) {
                const auto pick = word % 4 == 0 ? any(random) : common(random) % vocabulary.size();
                text += vocabulary[pick];
                text += ' ';
            }
            (void)insert_document.bind_all({id, company, std::string_view(sha, 64), filename,
                                            std::int64_t{100'000}, created, created});
            BenchDatabase::check(insert_document.run());
            (void)insert_text.bind_all({id, text});
            BenchDatabase::check(insert_text.run());
            // 100,000 links: none for one document in ten, two for another one in ten.
            const int links = index / 10 % 10 == 1 ? 0 : index / 10 % 10 == 2 ? 2 : 1;
            for (int link = 0; link < links; ++link) {
                const auto link_id = id + "-link-" + std::to_string(link);
                const auto target = std::to_string(index * 2 + link);
                (void)insert_link.bind_all({link_id, id, company, target, created});
                BenchDatabase::check(insert_link.run());
            }
        }
        BenchDatabase::check(transaction.commit());
        BenchDatabase::check(connection->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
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

// One company's list with `filter`, reply written, as the list command answers it.
void run_list(benchmark::State& state, const DocumentListFilter& filter) {
    auto& pool = fixture().database.pool();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto reply = list_documents_json(pool, "Company 3", filter);
        benchmark::DoNotOptimize(reply.value());
        state.PauseTiming();
        rows = static_cast<std::size_t>(std::count(reply->begin(), reply->end(), '{'));
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    report_size(state);
}

// The whole list of one company (10,000 documents): the list has no paging.
void BM_ListDocumentsWholeCompany(benchmark::State& state) {
    run_list(state, DocumentListFilter{});
}
BENCHMARK(BM_ListDocumentsWholeCompany)->Unit(benchmark::kMillisecond);

// A first screen of the list: one company, one day (about 290 documents), not linked.
void BM_ListDocumentsOneDay(benchmark::State& state) {
    DocumentListFilter filter;
    filter.linked = false;
    filter.created_from = "2026-05-20";
    filter.created_to = "2026-05-20";
    run_list(state, filter);
}
BENCHMARK(BM_ListDocumentsOneDay)->Unit(benchmark::kMillisecond);

// The company's documents without links: one in ten, about 1,000.
void BM_ListDocumentsNotLinked(benchmark::State& state) {
    DocumentListFilter filter;
    filter.linked = false;
    run_list(state, filter);
}
BENCHMARK(BM_ListDocumentsNotLinked)->Unit(benchmark::kMillisecond);

// Three days of one company (about 860 documents).
void BM_ListDocumentsThreeDays(benchmark::State& state) {
    DocumentListFilter filter;
    filter.created_from = "2026-05-18";
    filter.created_to = "2026-05-20";
    run_list(state, filter);
}
BENCHMARK(BM_ListDocumentsThreeDays)->Unit(benchmark::kMillisecond);

// The document search as the command runs it, reply written; the limit is the argument.
void run_search(benchmark::State& state, std::string_view query) {
    auto& pool = fixture().database.pool();
    const auto limit = static_cast<std::uint32_t>(state.range(0));
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = search_documents(pool, true, "Company 3", query, limit);
        hits = found.value().size();
        benchmark::DoNotOptimize(records::encode_reply(*found));
    }
    state.counters["hits"] = static_cast<double>(hits);
    report_size(state);
}

#define SEARCH_BENCHMARK(name, query)    \
    void name(benchmark::State& state) { \
        run_search(state, query);        \
    }                                    \
    BENCHMARK(name)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)

// In about 0.4% of the documents.
SEARCH_BENCHMARK(BM_SearchRareWord, "item4321z");
// In 90% of the documents.
SEARCH_BENCHMARK(BM_SearchCommonWord, common_word);
// Every word that begins with one letter, or with two.
SEARCH_BENCHMARK(BM_SearchOneLetterPrefix, "i");
SEARCH_BENCHMARK(BM_SearchTwoLetterPrefix, "it");
// The 90% word and a word in about 6%: both must match.
SEARCH_BENCHMARK(BM_SearchTwoWords, "ledgerz item40z");
SEARCH_BENCHMARK(BM_SearchFiveWords, "invoice gst tax total amount");
// A file name only, no text.
SEARCH_BENCHMARK(BM_SearchFileNameOnly, "bill-12343.pdf");
SEARCH_BENCHMARK(BM_SearchNothing, "qqqzzz");

}  // namespace
}  // namespace zorvane::documents
