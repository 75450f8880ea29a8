// A stored PDF's pages as the document sheet reads them, through serve over loopback HTTP
// with the program's own route and the PDF helper of this build, on the largest file the
// program stores: 25 MiB, 100 pages, each a scanned page (a full-page image of noise)
// under a line of text.
//
// - BM_FirstPageOfANewDocument: what the sheet waits for when it opens a document for the
//   first time: `document_pages` and page 1 at 800 pixels asked together, both answered
//   (each run on a document not read before, so nothing is kept from earlier runs).
// - BM_NextPage: one more page of a document already open (its sizes kept).
// - BM_EveryPageOneAfterAnother: the 100 pages in order, each body dropped once read, as a
//   scrolled sheet reads them; reports the program's peak resident growth for it and for
//   one page alone (each after the freed heap is handed back to the system).
//
// Verdicts: the first page of a new document served within 300 ms (the click-to-page target
// of 400 ms leaves the page 100 ms to show it), and the program's memory over all 100
// pages within 1.5x of one page's plus what is kept (the sizes of one document: a few KB).
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/support/bench_app.h"
#include "bench/support/bench_folder.h"
#include "bench/support/verdict.h"
#include "src/app/call_command.h"
#include "src/app/document_file_route.h"
#include "src/platform/serve_bridge.h"
#include "src/util/base64.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_pdf_writer.h"

namespace {

using namespace zorvane;

constexpr int page_count = 100;
constexpr int fresh_documents = 5;
constexpr std::size_t target_bytes = 26'214'400;

// Objects: 1 catalog, 2 pages, 3 font, then per page: the page, its content, its image.
std::string scanned_pdf(int variant) {
    const std::size_t image_bytes = target_bytes / page_count - 700;
    const int image_width = 400;
    const int image_height = static_cast<int>(image_bytes / 3 / image_width);
    std::vector<std::string> objects;
    std::string kids;
    for (int page = 0; page < page_count; ++page) {
        kids += (page > 0 ? " " : "") + std::to_string(4 + 3 * page) + " 0 R";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(page_count) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::uint32_t noise = 2463534242U + static_cast<std::uint32_t>(variant);
    for (int page = 0; page < page_count; ++page) {
        const int first = 4 + 3 * page;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << "
                          "/Font << /F1 3 0 R >> /XObject << /Im1 " +
                          std::to_string(first + 2) + " 0 R >> >> /Contents " +
                          std::to_string(first + 1) + " 0 R >>");
        const std::string content = "q 515 0 0 700 40 60 cm /Im1 Do Q BT /F1 18 Tf 40 790 Td (Scanned page " +
                                    std::to_string(page + 1) + ") Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        std::string pixels(static_cast<std::size_t>(image_width) * image_height * 3, '\0');
        for (auto& byte : pixels) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            byte = static_cast<char>(128 + (noise & 0x7F));
        }
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image_width) +
                          " /Height " + std::to_string(image_height) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    }
    return testing::write_pdf_objects(objects);
}

struct Served {
    std::unique_ptr<bench::BenchApp> app;
    platform::EventHub events;
    platform::ShellBridge bridge;
    const platform::Asset assets[1] = {{"/index.html", "<p>page</p>"}};
    std::unique_ptr<platform::ServeBridge> server;
    std::thread runner;
    int port = 0;
    std::vector<std::string> ids;
    std::size_t pdf_bytes = 0;

    Served() {
        app = bench::set_up_bench_app(bench::fresh_bench_folder("zorvane-page-images"),
                                      ZORVANE_PDF_HELPER);
        if (!app) {
            std::abort();
        }
        // As the program runs the helper: jobs start from its warm helper.
        app->context.pdf_helper.jobs = &processing::program_pdf_helper_jobs();
        for (int variant = 0; variant <= fresh_documents; ++variant) {
            const auto pdf = scanned_pdf(variant);
            pdf_bytes = pdf.size();
            const auto reply = app::call_command(
                app->context, "document_import_bytes",
                nlohmann::json{{"company", "ACME"},
                               {"filename", "scan-" + std::to_string(variant) + ".pdf"},
                               {"mediaType", "application/pdf"},
                               {"dataBase64", util::encode_base64(pdf)},
                               {"source", "upload"}}
                    .dump());
            if (!reply) {
                std::fprintf(stderr, "import failed: %s\n", reply.error().c_str());
                std::abort();
            }
            ids.push_back(nlohmann::json::parse(*reply)["id"]);
        }
        bridge.set_file_route(app::document_file_route(app->context));
        server = std::make_unique<platform::ServeBridge>(bridge, events, assets, "default-src 'none'");
        port = server->bind(0).value();
        runner = std::thread([this] { server->run(); });
    }
    ~Served() {
        server->stop();
        runner.join();
    }

    httplib::Client client() const {
        httplib::Client http("127.0.0.1", port);
        http.set_read_timeout(120, 0);
        http.set_default_headers({{platform::serve_token_header, server->token()}});
        return http;
    }

    // The page's PNG, checked; empty when the answer is not one.
    std::string page(httplib::Client& http, const std::string& id, int number, int width) const {
        const auto answer = http.Get("/files/documents/" + id + "/pages/" + std::to_string(number) +
                                     "?width=" + std::to_string(width));
        if (!answer || answer->status != 200 || !answer->body.starts_with("\x89PNG")) {
            return {};
        }
        return answer->body;
    }
};

Served& served() {
    static Served instance;
    return instance;
}

void BM_FirstPageOfANewDocument(benchmark::State& state) {
    auto& s = served();
    std::size_t next = 1;
    for (auto _ : state) {
        if (next > fresh_documents) {
            state.SkipWithError("more runs than fresh documents");
            return;
        }
        const auto id = s.ids[next++];
        auto sizes = std::async(std::launch::async, [&] {
            return app::call_command(s.app->context, "document_pages",
                                     nlohmann::json{{"id", id}}.dump());
        });
        auto http = s.client();
        const auto png = s.page(http, id, 1, 800);
        const auto pages = sizes.get();
        if (png.empty() || !pages || nlohmann::json::parse(*pages)["pageCount"] != page_count) {
            state.SkipWithError("the first page or the sizes were not answered");
            return;
        }
    }
    state.counters["pdf_MiB"] = static_cast<double>(s.pdf_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FirstPageOfANewDocument)->Unit(benchmark::kMillisecond)->Iterations(fresh_documents);

void BM_NextPage(benchmark::State& state) {
    auto& s = served();
    auto http = s.client();
    int number = 2;
    for (auto _ : state) {
        if (s.page(http, s.ids[0], number, 800).empty()) {
            state.SkipWithError("no page");
            return;
        }
        number = number % page_count + 1;
    }
}
BENCHMARK(BM_NextPage)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EveryPageOneAfterAnother(benchmark::State& state) {
    auto& s = served();
    auto http = s.client();
    // Sizes kept and the helper warm before anything is measured.
    if (s.page(http, s.ids[0], 1, 800).empty()) {
        state.SkipWithError("no page");
        return;
    }
    double one_page = 0;
    double all_pages = 0;
    for (auto _ : state) {
        // What earlier reads freed goes back to the system first, so each peak shows what
        // its own reads hold.
        ::malloc_trim(0);
        {
            const testing::PeakMemoryWatch watch;
            if (s.page(http, s.ids[0], 1, 800).empty()) {
                state.SkipWithError("no page");
                return;
            }
            one_page = static_cast<double>(watch.growth_bytes());
        }
        ::malloc_trim(0);
        const testing::PeakMemoryWatch watch;
        for (int number = 1; number <= page_count; ++number) {
            if (s.page(http, s.ids[0], number, 800).empty()) {
                state.SkipWithError("no page");
                return;
            }
        }
        all_pages = static_cast<double>(watch.growth_bytes());
    }
    state.counters["one_page_MiB"] = one_page / (1024.0 * 1024.0);
    state.counters["all_pages_MiB"] = all_pages / (1024.0 * 1024.0);
}
BENCHMARK(BM_EveryPageOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return bench::run_with_verdict(argc, argv, [](const bench::CollectingReporter& reporter) {
        std::vector<bench::Verdict> verdicts;
        const auto one = reporter.counter("BM_EveryPageOneAfterAnother", "one_page_MiB");
        const auto all = reporter.counter("BM_EveryPageOneAfterAnother", "all_pages_MiB");
        bench::Verdict memory{"the program's peak memory over 100 pages one after another within "
                              "1.5x of one page's (plus the kept sizes, under 0.1 MiB)",
                              "not measured", false};
        if (one && all) {
            char figure[160];
            std::snprintf(figure, sizeof figure, "%.1f MiB over 100 pages, %.1f MiB for one (%.2fx)",
                          *all, *one, *one > 0 ? *all / *one : 0.0);
            memory.figure = figure;
            memory.met = *all <= 1.5 * *one + 0.1;
        }
        verdicts.push_back(memory);
        bench::Verdict first{"the first page of a new 25 MiB, 100-page PDF and its page sizes "
                             "served within 300 ms",
                             "not measured", false};
        if (const auto spread = bench::spread_of(reporter.times_ms("BM_FirstPageOfANewDocument"))) {
            first.figure = bench::spread_text(*spread, " ms");
            first.met = spread->median <= 300;
        }
        verdicts.push_back(first);
        return verdicts;
    });
}
