// A stored document's bytes and drawn pages through serve over real loopback HTTP, with the
// application's own route and the PDF helper of this build.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "src/app/call_command.h"
#include "src/app/invoke_dispatch.h"
#include "src/command_kit/task_gate.h"
#include "src/app/document_file_route.h"
#include "src/app/setup_app.h"
#include "src/applog/app_log.h"
#include "src/intake/document_files.h"
#include "src/platform/opener.h"
#include "src/platform/serve_bridge.h"
#include "src/processing/pdf_helper_protocol.h"
#include "src/processing/pdf_pages.h"
#include "src/util/base64.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pdf_writer.h"

namespace zorvane::app {
namespace {

// Both the file answers and the refusals are compared with this exact text. The server below is
// built with a different policy, so a match shows that the file route's own policy was sent.
constexpr const char* document_policy = "sandbox; default-src 'none'";

// Reads four bytes with the most significant first, as PNG stores its numbers: 00 00 01 2C gives
// 300. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// higher bits, and at() throws if the text is too short.
std::uint32_t big_endian(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + index));
    }
    return value;
}

// A PNG's width and height, from its header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    // Eight signature bytes and a four-byte chunk length come first, so the chunk's type is at 12,
    // the width at 16 and the height at 20.
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << png.substr(0, 40);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    return {big_endian(png, 16), big_endian(png, 20)};
}

// A PDF of a few hundred bytes that declares a million US-letter pages: six levels of
// page lists, each naming the same list ten times, over one page. `tag` makes its bytes
// (and so its stored content) its own.
std::string million_page_pdf(int tag) {
    // The tag goes into a PDF comment, which changes the bytes without changing the page tree.
    std::string pdf = "%PDF-1.4\n% copy " + std::to_string(tag) + "\n";
    pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    int count = 1000000;
    // Objects 2 to 7 are the six levels. Object 2 declares 1000000 pages and each next level a
    // tenth of that, down to object 7, whose ten kids all name the single page, object 8. Each
    // count must equal what the kids add up to.
    for (int object = 2; object <= 7; ++object, count /= 10) {
        std::string kids;
        for (int kid = 0; kid < 10; ++kid) {
            kids += std::to_string(object + 1) + " 0 R ";
        }
        pdf += std::to_string(object) + " 0 obj << /Type /Pages /Kids [" + kids +
               "] /Count " + std::to_string(count) + " >> endobj\n";
    }
    pdf += "8 0 obj << /Type /Page /MediaBox [0 0 612 792] >> endobj\n";
    pdf += "trailer << /Root 1 0 R >>\n%%EOF\n";
    return pdf;
}

// Waits for `done` under `lock`, at most a minute (only a fault makes it that long).
bool within_a_minute(std::unique_lock<std::mutex>& held, std::condition_variable& changed,
                     const std::function<bool()>& done) {
    // The wait releases the mutex while it sleeps and tests `done` with it held, so `done` may
    // read the guarded counters. The result is the last value of `done`, which is false after a
    // timeout.
    return changed.wait_for(held, std::chrono::minutes(1), done);
}

// Runs a real server on its own thread over a new data folder for each test. Documents are
// imported and commands are run directly on the context through call(), while get() goes over HTTP
// to the same context, so a test can compare the two ways in.
class DocumentFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT leaves SetUp and skips the test body, but TearDown still runs. That is
        // why TearDown asks whether the thread was ever started.
        ASSERT_TRUE(setup_app(context, {data.path()}).has_value());
        context.pdf_helper.program = ZORVANE_PDF_HELPER;
        bridge.set_file_route(document_file_route(context));
        // Commands posted over HTTP run on the same context that call() uses, so they see the same
        // store.
        bridge.set_app_handler([this](const std::string& name, const nlohmann::json& args,
                                      const platform::Responder& responder) {
            invoke_handler(context, Invocation{name, args, responder});
            return true;
        });
        // Port 0 lets the system pick a free one, so test runs side by side do not collide. The
        // port it chose is needed for the requests and for the cookie names.
        const auto bound = server.bind(0);
        ASSERT_TRUE(bound);
        port = *bound;
        // The socket listens from bind on: requests wait in its queue until the loop runs.
        runner = std::thread([this] { server.run(); });
    }
    void TearDown() override {
        // Stopping comes before joining, because the join waits until run() returns. The thread
        // must be joined before the fixture goes away: destroying a joinable std::thread ends the
        // process.
        server.stop();
        if (runner.joinable()) {
            runner.join();
        }
    }

    // Folds success and failure into one string, so that a test can compare either with a single
    // check. A failure is marked by the seven characters "error: ".
    std::string call(const std::string& command, const nlohmann::json& arguments) {
        const auto reply = call_command(context, command, arguments.dump());
        return reply ? *reply : "error: " + reply.error();
    }

    std::string import(const std::string& filename, const std::string& media_type,
                       const std::string& bytes, const std::string& company = "ACME") {
        const auto reply = call("document_import_bytes", {{"company", company},
                                                           {"filename", filename},
                                                           {"mediaType", media_type},
                                                           {"dataBase64", util::encode_base64(bytes)},
                                                           {"source", "upload"}});
        // With exceptions turned off, a reply that is not JSON becomes a discarded value, which is
        // no object. The test then fails with the reply's text, and the caller gets an empty id.
        const auto parsed = nlohmann::json::parse(reply, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << reply;
        return parsed.is_object() ? parsed["id"].get<std::string>() : std::string();
    }

    // Makes a new client for each request, so that many threads can call it at once. With `token`
    // false no token header is added, which leaves the cookie or the query as the only proof.
    httplib::Result get(const std::string& path, httplib::Headers headers = {}, bool token = true) {
        httplib::Client client("127.0.0.1", port);
        // The limit is longer than the minute within_a_minute allows, so a request held back on
        // purpose does not time out first.
        client.set_read_timeout(120, 0);
        if (token) {
            headers.emplace(platform::serve_token_header, server.token());
        }
        return client.Get(path, headers);
    }

    // The page number is not checked here, so tests can ask for page 0 or one past the end.
    static std::string pages_path(const std::string& id, int page, const std::string& query = "") {
        return "/files/documents/" + id + "/pages/" + std::to_string(page) + query;
    }

    testing::TempFolder data;
    applog::AppLog log;
    AppContext context{log, std::make_unique<platform::HeadlessOpener>()};
    platform::EventHub events;
    platform::ShellBridge bridge;
    const platform::Asset assets[1] = {{"/index.html", "<p>page</p>"}};
    // Built from the bridge, the events and the assets, so it must be declared after them: members
    // are initialized in the order of their declaration and destroyed in reverse.
    platform::ServeBridge server{bridge, events, assets, "default-src 'self'"};
    int port = 0;
    std::thread runner;
};

TEST_F(DocumentFilesTest, BytesKeepTheirTypeOnlyForPdfsAndImagesAndCanNeverRun) {
    struct Case {
        const char* filename;
        const char* media_type;
        std::string bytes;
        const char* served_as;
    };
    // An empty media type still gives image/png for the PNG. SVG is declared as an image but can
    // hold script, so it is expected as plain bytes, like HTML and XHTML.
    const std::vector<Case> cases{
        {"bill.pdf", "application/pdf", "%PDF-1.4\nnot much\n%%EOF\n", "application/pdf"},
        {"scan.png", "", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "image/png"},
        {"photo.jpg", "image/jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"logo.svg", "image/svg+xml",
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>",
         "application/octet-stream"},
        {"page.html", "text/html", "<html><script>alert(1)</script></html>",
         "application/octet-stream"},
        {"notes.txt", "", "plain words", "application/octet-stream"},
        {"page.xhtml", "application/xhtml+xml", "<html/>", "application/octet-stream"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.filename);
        const auto id = import(item.filename, item.media_type, item.bytes);
        // Asking for a download changes only the disposition; bytes, type and the other headers
        // must be the same both ways.
        for (const bool download : {false, true}) {
            const auto answer =
                get("/files/documents/" + id + (download ? "?download=1" : ""));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, item.bytes);
            EXPECT_EQ(answer->get_header_value("Content-Type"), item.served_as);
            EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
            // get_header_value returns one value even when a header was sent twice, so the count
            // is what shows that the server's page policy was not sent beside this one.
            EXPECT_EQ(answer->get_header_value_count("Content-Security-Policy"), 1U);
            EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), document_policy);
            EXPECT_EQ(answer->get_header_value("Cache-Control"), "private, no-store");
            EXPECT_EQ(answer->get_header_value("Content-Disposition"),
                      std::string(download ? "attachment" : "inline") + "; filename=\"" +
                          item.filename + "\"; filename*=UTF-8''" + item.filename);
        }
    }
}

TEST_F(DocumentFilesTest, TheSavedNameIsMadeSafe) {
    struct Case {
        std::string stored;
        std::string disposition;
    };
    // Each name is given twice: a quoted ASCII form and a percent-encoded UTF-8 form. The slash
    // and the quotes become underscores in both, while the semicolon is replaced only in the
    // quoted form and becomes %3B in the other. The Hindi name has five code points in fifteen
    // bytes and gives five underscores, so replacement goes by character, not by byte. A name with
    // nothing left becomes "document".
    const std::vector<Case> cases{
        // Reversing marks and zero-width characters go; the rest of the name stays.
        {"invoice\u202Efdp.exe", "inline; filename=\"invoicefdp.exe\"; filename*=UTF-8''invoicefdp.exe"},
        {"a\u200Bb\uFEFFc\u2060.pdf", "inline; filename=\"abc.pdf\"; filename*=UTF-8''abc.pdf"},
        // Quotes, separators and path parts cannot end the value or name a folder.
        {"../\"x\"; y=z.pdf", "inline; filename=\"..__x__ y=z.pdf\"; filename*=UTF-8''..__x_%3B%20y%3Dz.pdf"},
        {"bill 100%.pdf", "inline; filename=\"bill 100_.pdf\"; filename*=UTF-8''bill%20100%25.pdf"},
        {"चालान.pdf", "inline; filename=\"_____.pdf\"; filename*=UTF-8''%E0%A4%9A%E0%A4%BE%E0%A4%B2%E0%A4%BE%E0%A4%A8.pdf"},
        {"\u200B", "inline; filename=\"document\"; filename*=UTF-8''document"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(intake::content_disposition(false, item.stored), item.disposition) << item.stored;
    }
}

TEST_F(DocumentFilesTest, OnlyAKnownDocumentOfThisStoreIsAnsweredAndOnlyWithTheTokenOrCookie) {
    const auto id = import("bill.pdf", "application/pdf", testing::pdf_of_pages({{}}));
    const auto text = import("notes.txt", "", "words");
    // The PDF has one page, so pages 0 and 2 lie just outside its range on either side, and the
    // text document has no pages at all. These requests carry a valid token, so the 404 comes from
    // the path and not from a missing right.
    for (const auto& path :
         {std::string("/files/documents/00000000-0000-4000-8000-000000000000"),
          std::string("/files/documents/"), std::string("/files/documents/..%2F..%2Fsettings.json"),
          std::string("/files/documents/") + id + "/", "/files/documents/" + id + "/other",
          "/files/documents/" + id + "/pages/", "/files/documents/" + id + "/pages/x",
          pages_path(id, 0), pages_path(id, 2), pages_path(text, 1),
          std::string("/files/") + id, std::string("/files/blobs/") + id}) {
        const auto answer = get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 404) << path;
        EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), document_policy) << path;
    }

    const auto path = "/files/documents/" + id;
    EXPECT_EQ(get(path, {}, false)->status, 403);
    // The cookie's name is the right one and only its value is wrong, so the refusal shows that
    // the value is checked.
    EXPECT_EQ(get(path, {{"Cookie", "zorvane_files_" + std::to_string(port) + "=" + std::string(64, 'a')}}, false)->status, 403);
    EXPECT_EQ(get(path + "?token=" + server.token(), {}, false)->status, 200);
    // The files cookie, set when the page loads, opens the files: an <img> cannot send a
    // header. The page cookie set with it does not.
    const auto page = get("/?token=" + server.token(), {}, false);
    ASSERT_TRUE(page);
    std::map<std::string, std::string> cookies;
    // The headers are a multimap, so both Set-Cookie lines are visited.
    for (const auto& [name, value] : page->headers) {
        if (name == "Set-Cookie") {
            // Cutting at the first semicolon drops the attributes and leaves name=value, which is
            // what a browser sends back.
            const auto pair = value.substr(0, value.find(';'));
            cookies[pair.substr(0, pair.find('='))] = pair;
        }
    }
    const auto files = cookies["zorvane_files_" + std::to_string(port)];
    const auto page_files = cookies["zorvane_page_" + std::to_string(port)];
    // Looking up a missing name in the map gives an empty string, so a cookie that was not set is
    // caught here and not sent as an empty header.
    ASSERT_FALSE(files.empty());
    ASSERT_FALSE(page_files.empty());
    EXPECT_EQ(get(path, {{"Cookie", files}}, false)->status, 200);
    EXPECT_EQ(get(path, {{"Cookie", page_files}}, false)->status, 403);
}

TEST_F(DocumentFilesTest, PagesAreLaidOutAndDrawnOneAtATimeAtTheAskedWidth) {
    // Keeps the default size, which the reply below shows to be 595 by 842 points.
    testing::PdfPageSpec portrait;
    portrait.runs.push_back({"First page", 72, 720, 24});
    testing::PdfPageSpec landscape;
    landscape.width = 842;
    landscape.height = 595;
    landscape.runs.push_back({"Second page", 72, 500, 24});
    testing::PdfPageSpec receipt;
    receipt.width = 200;
    receipt.height = 600;
    const auto id = import("three.pdf", "application/pdf",
                           testing::pdf_of_pages({portrait, landscape, receipt}));

    // The reply is compared as text, so the order of the keys and the ".0" of whole sizes count
    // too.
    EXPECT_EQ(call("document_pages", {{"id", id}}),
              R"({"pageCount":3,"pages":[{"widthPt":595.0,"heightPt":842.0},)"
              R"({"widthPt":842.0,"heightPt":595.0},{"widthPt":200.0,"heightPt":600.0}]})");

    struct Case {
        int page;
        std::string query;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    // The height is the page's at that width, rounded up: the image covers the whole page.
    const std::vector<Case> cases{
        {1, "?width=300", {300, 425}},
        {2, "?width=300", {300, 212}},
        {3, "?width=100", {100, 300}},
        {1, "", {1024, 1450}},
        {1, "?width=10", {64, 91}},
        {2, "?width=100000", {4096, 2895}},
        {2, "?width=abc", {1024, 724}},
    };
    // Page 1 at 300 wide is 300 * 842 / 595 = 424.5, so 425 high. At the default width of 1024 it
    // is 1449.1, which gives 1450 only by rounding up. Widths are held between 64 and 4096: 10
    // becomes 64, 100000 becomes 4096. One that is missing or not a number gives 1024.
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.page) + item.query);
        const auto answer = get(pages_path(id, item.page, item.query));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), document_policy);
        // A drawn page may be kept for a day (86400 seconds), unlike the stored bytes, which are
        // sent with no-store.
        EXPECT_EQ(answer->get_header_value("Cache-Control"), "private, max-age=86400, immutable");
        EXPECT_FALSE(answer->has_header("Content-Disposition"));
        EXPECT_EQ(png_size(answer->body), item.size);
    }
    // The words are drawn: the first page is not blank paper.
    const auto drawn = get(pages_path(id, 1, "?width=300"));
    const auto blank = get(pages_path(id, 3, "?width=100"));
    EXPECT_GT(drawn->body.size(), blank->body.size());
}

TEST_F(DocumentFilesTest, ABrokenPdfFailsItsOwnRequestsOnly) {
    // Begins with a PDF's signature but holds no objects, so it is imported as a PDF and fails
    // only when its pages are read.
    const auto broken = import("broken.pdf", "application/pdf", "%PDF-1.4\nnothing of a PDF\n");
    const auto good = import("good.pdf", "application/pdf", testing::pdf_of_pages({{}}));

    const auto pages = call("document_pages", {{"id", broken}});
    EXPECT_TRUE(pages.starts_with("error: ")) << pages;
    const auto answer = get(pages_path(broken, 1));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // Dropping the seven characters of "error: " leaves the command's own message, and the HTTP
    // answer must give the same one with a line end.
    EXPECT_EQ(answer->body, pages.substr(7) + "\n");
    // Its bytes are still served as they are.
    EXPECT_EQ(get("/files/documents/" + broken)->status, 200);

    const auto drawn = get(pages_path(good, 1, "?width=200"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->status, 200);
    EXPECT_EQ(png_size(drawn->body), (std::pair<std::uint32_t, std::uint32_t>{200, 284}));
    EXPECT_EQ(call("document_pages", {{"id", "nope"}}), "error: Document not found: nope");
    const auto text = import("notes.txt", "", "words");
    EXPECT_EQ(call("document_pages", {{"id", text}}), "error: Document " + text + " is not a PDF");
}

TEST_F(DocumentFilesTest, AMillionDeclaredPagesGiveTheirCountAndTheFirstPagesSizesOnly) {
    const auto pdf = million_page_pdf(0);
    ASSERT_LT(pdf.size(), 1024U);
    const auto id = import("million.pdf", "application/pdf", pdf);

    const auto reply = call("document_pages", {{"id", id}});
    const auto pages = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_TRUE(pages.is_object()) << reply.substr(0, 200);
    EXPECT_EQ(pages["pageCount"], 1000000);
    // The sizes stop at the helper's limit while pageCount still tells the full number, so a
    // caller cannot take the length of the list for the count.
    ASSERT_EQ(pages["pages"].size(), processing::pdf_helper_protocol::most_page_sizes);
    EXPECT_EQ(pages["pages"][0], (nlohmann::json{{"widthPt", 612.0}, {"heightPt", 792.0}}));
    EXPECT_EQ(pages["pages"][9999], pages["pages"][0]);
    EXPECT_LT(reply.size(), 512U * 1024U);
    // The first and the last page are drawn.
    for (const int page : {1, 1000000}) {
        const auto drawn = get(pages_path(id, page, "?width=100"));
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->status, 200) << drawn->body;
        // 100 * 792 / 612 is 129.4, rounded up to 130.
        EXPECT_EQ(png_size(drawn->body), (std::pair<std::uint32_t, std::uint32_t>{100, 130}));
    }
    EXPECT_EQ(get(pages_path(id, 1000001))->status, 404);

    // The sizes kept for many such files stay within their bytes (each names 160 KB).
    for (int copy = 1; copy <= 13; ++copy) {
        const auto other = import("million-" + std::to_string(copy) + ".pdf", "application/pdf",
                                  million_page_pdf(copy));
        ASSERT_TRUE(call("document_pages", {{"id", other}}).starts_with(R"({"pageCount":1000000,)"));
        EXPECT_LE(processing::kept_page_size_bytes(), 2U * 1024U * 1024U);
    }
}

TEST_F(DocumentFilesTest, ABurstOfPageDrawingsLeavesCommandsAnswering) {
    const auto id = import("one.pdf", "application/pdf", testing::pdf_of_pages({{}}));
    // Every drawing waits at its start until the test lets it go.
    std::mutex lock;
    // These locals are shared by the drawings, the clients and the test, with `lock` guarding
    // them. `drawing` counts starts and is never lowered, so at the end it is the number of all
    // drawings that ran.
    std::condition_variable changed;
    int drawing = 0;
    int busy = 0;
    bool open = false;
    context.pdf_helper.before_job = [&](std::string_view) {
        std::unique_lock held(lock);
        ++drawing;
        changed.notify_all();
        // Waiting gives up the mutex, so other drawings can get in and be counted. Once `open` is
        // true, later drawings pass without stopping.
        changed.wait(held, [&] { return open; });
    };
    const auto let_go = [&] {
        const std::lock_guard held(lock);
        open = true;
        changed.notify_all();
    };

    // Must be more than the drawings that run at once plus those that may wait, or no request
    // would be turned away.
    constexpr int burst = 80;
    std::vector<std::pair<int, std::string>> answers(burst);
    std::vector<std::thread> clients;
    for (int index = 0; index < burst; ++index) {
        clients.emplace_back([&, index] {
            // Widths run from 64 to 143, so no two clients ask for the same image and none falls
            // below the smallest width.
            const auto answer = get(pages_path(id, 1, "?width=" + std::to_string(64 + index)));
            const std::lock_guard held(lock);
            // Status 0 stands for a request that got no answer; it then fails the check for 503
            // below.
            answers[index] = answer ? std::pair{answer->status, answer->get_header_value("Retry-After")}
                                    : std::pair{0, std::string()};
            busy += answer && answer->status == 503 ? 1 : 0;
            changed.notify_all();
        });
    }
    const int drawn_at_once = static_cast<int>(command_kit::tasks_per_processor());
    const int queued = static_cast<int>(most_waiting_page_drawings);
    bool burst_bounded = false;
    {
        std::unique_lock held(lock);
        // While the drawings are held, only refused requests can be answered. With 4 running and
        // 16 waiting, for example, 60 of the 80 would get 503. Reaching both numbers means that
        // the rest are in the queue.
        burst_bounded = within_a_minute(held, changed, [&] {
            return drawing == drawn_at_once && busy == burst - drawn_at_once - queued;
        });
    }
    // Not an ASSERT, so that after a wrong count the test still goes on to release the drawings
    // and join its clients.
    EXPECT_TRUE(burst_bounded) << drawing << " drawing, " << busy << " told to ask again";
    if (burst_bounded) {
        // While every drawing is held, a command through serve still answers.
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);
        const auto answer = client.Post("/__zorvane/invoke",
                                        {{platform::serve_token_header, server.token()}},
                                        R"({"cmd":"tally_get_config","args":{}})", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, R"({"ok":true,"value":["localhost",9000]})");
        const std::lock_guard held(lock);
        EXPECT_EQ(drawing, drawn_at_once) << "no drawing ended or began meanwhile";
    }
    // Must come before the joins: a client whose drawing is held gets its answer only after this.
    let_go();
    for (auto& client : clients) {
        client.join();
    }
    int drawn = 0;
    for (const auto& [status, retry] : answers) {
        if (status == 200) {
            ++drawn;
        } else {
            EXPECT_EQ(status, 503);
            EXPECT_EQ(retry, "1");
        }
    }
    // The waiting requests were only delayed: once released, they are drawn as well, and nothing
    // that was refused ran later.
    EXPECT_EQ(drawn, drawn_at_once + queued);
    EXPECT_EQ(drawing, drawn_at_once + queued);
}

}  // namespace
}  // namespace zorvane::app
