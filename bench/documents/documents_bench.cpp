// The documents database at 100,000 documents with extracted text: listing a company's
// documents and searching their text. Run with --benchmark_repetitions=N to get medians;
// the counters report the database's size on disk. Every list and search is checked: the
// list's rows as JSON, each search's hits against the count the generated texts give. The
// searches are named by the share of all documents their words are measured to be in when
// the database is filled. The last line is the verdict on the whole company's list.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/support/bench_database.h"
#include "bench/support/verdict.h"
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

constexpr std::string_view listed_company = "Company 3";

// A search of the benchmark, and what the generated documents say it must find.
struct SearchCase {
    std::string label;  // what the query is, for the benchmark's name
    std::string query;
    std::size_t in_documents = 0;  // documents, of any company, with every word
    std::size_t company_matches = 0;  // the listed company's documents it must find
};

std::vector<SearchCase> search_cases() {
    return {
        {"RareWord", "item4321z"},
        {"CommonWord", std::string(common_word)},
        {"OneLetterPrefix", "i"},
        {"TwoLetterPrefix", "it"},
        {"TwoWords", "ledgerz item40z"},
        {"FiveWords", "invoice gst tax total amount"},
        {"FileNameOnly", "bill-12343.pdf"},
        {"Nothing", "qqqzzz"},
    };
}

// Whether every word of the query begins some word of the text (the search takes each word
// as a prefix), or the whole query is part of the file name (the name search).
bool search_matches(std::string_view query, std::string_view filename,
                    const std::vector<std::string_view>& text_words) {
    if (filename.find(query) != std::string_view::npos) {
        return true;
    }
    const auto words = search_words(query);
    return !words.empty() && std::ranges::all_of(words, [&](const std::string& word) {
        return std::ranges::any_of(text_words,
                                   [&](std::string_view text) { return text.starts_with(word); });
    });
}

struct Fixture {
    bench::BenchDatabase database;
    double size_mib = 0;
    std::vector<SearchCase> searches = search_cases();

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

    // Counts the document towards each search it matches.
    void count_search_matches(std::string_view company, std::string_view filename,
                              std::string_view text);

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
            count_search_matches(company, filename, text);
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

void Fixture::count_search_matches(std::string_view company, std::string_view filename,
                                   std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    for (auto& search : searches) {
        if (search_matches(search.query, filename, words)) {
            ++search.in_documents;
            search.company_matches += company == listed_company ? 1 : 0;
        }
    }
}

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void report_size(benchmark::State& state) {
    state.counters["db_MiB"] = fixture().size_mib;
    state.counters["documents"] = document_count;
}

// One company's list with `filter`, reply written, as the list command answers it. The
// last reply is checked: JSON, one object per row, each of the listed company.
void run_list(benchmark::State& state, const DocumentListFilter& filter) {
    auto& pool = fixture().database.pool();
    std::string last;
    for (auto _ : state) {
        auto reply = list_documents_json(pool, listed_company, filter);
        benchmark::DoNotOptimize(reply.value());
        last = std::move(*reply);
    }
    const auto rows = nlohmann::json::parse(last, nullptr, false);
    if (rows.is_discarded() || !rows.is_array() ||
        !std::ranges::all_of(rows, [](const nlohmann::json& row) {
            return row.value("company", std::string{}) == listed_company;
        })) {
        state.SkipWithError("the list is not the company's rows");
        return;
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    report_size(state);
}

// The whole list of one company (10,000 documents): the list has no paging.
void BM_ListDocumentsWholeCompany(benchmark::State& state) {
    run_list(state, DocumentListFilter{});
    if (state.counters["rows"] != document_count / company_count) {
        state.SkipWithError("the whole list does not hold every document of the company");
    }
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
// The hits are checked: as many as the company's matching documents, up to the limit, each
// of the company.
void run_search(benchmark::State& state, const SearchCase& search) {
    auto& pool = fixture().database.pool();
    const auto limit = static_cast<std::uint32_t>(state.range(0));
    std::vector<DocumentSearchHit> hits;
    for (auto _ : state) {
        auto found = search_documents(pool, true, listed_company, search.query, limit);
        benchmark::DoNotOptimize(records::encode_reply(found.value()));
        hits = std::move(*found);
    }
    const auto expected = std::min<std::size_t>(limit, search.company_matches);
    if (hits.size() != expected ||
        !std::ranges::all_of(hits, [](const DocumentSearchHit& hit) {
            return hit.document.company == listed_company;
        })) {
        state.SkipWithError(("found " + std::to_string(hits.size()) + " hits, expected " +
                             std::to_string(expected))
                                .c_str());
        return;
    }
    state.counters["hits"] = static_cast<double>(hits.size());
    state.counters["share_pct"] =
        100.0 * static_cast<double>(search.in_documents) / document_count;
    report_size(state);
}

// The searches, named by the share of documents measured to hold their words:
// "BM_SearchRareWord_in_0.69pct". Registered once the database is filled.
void register_searches() {
    for (const auto& search : fixture().searches) {
        char share[32];
        std::snprintf(share, sizeof share, "%.3g",
                      100.0 * static_cast<double>(search.in_documents) / document_count);
        benchmark::RegisterBenchmark(
            ("BM_Search" + search.label + "_in_" + share + "pct").c_str(),
            [&search](benchmark::State& state) { run_search(state, search); })
            ->Arg(20)
            ->Arg(100)
            ->Unit(benchmark::kMillisecond);
    }
}

std::vector<bench::Verdict> judge(const bench::CollectingReporter& runs) {
    const auto list = bench::spread_of(runs.times_ms("BM_ListDocumentsWholeCompany"));
    return {{"whole-company document list (10,000 rows) under 15 ms",
             list ? bench::spread_text(*list, " ms") : "not measured",
             list && list->median < 15.0}};
}

}  // namespace
}  // namespace zorvane::documents

int main(int argc, char** argv) {
    zorvane::documents::register_searches();
    return zorvane::bench::run_with_verdict(argc, argv, zorvane::documents::judge);
}
