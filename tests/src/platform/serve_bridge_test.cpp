// The serve bridge over real loopback HTTP: the token gate, the page's files, commands and
// the event stream.
#include "src/platform/serve_bridge.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "src/platform/small_plugins.h"
#include "tests/support/loopback_connection.h"

namespace zorvane::platform {
namespace {

class ServeBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bridge.add_plugin(std::make_unique<EventPlugin>(events));
        bridge.set_app_handler([this](const std::string& name, const nlohmann::json& args,
                                      const Responder& responder) {
            if (name != "tally_get_config") {
                return false;
            }
            // Answers from another thread, as an asynchronous command does.
            std::thread([this, args, responder] {
                (void)events.emit("tally-status-changed", args);
                responder.send(std::string(R"(["localhost",9000])"));
            }).detach();
            return true;
        });
        const auto port = server.bind(0);
        ASSERT_TRUE(port);
        this->port = *port;
        runner = std::thread([this] { server.run(); });
        // The server answers as soon as it listens.
        httplib::Client probe("127.0.0.1", this->port);
        for (int attempt = 0; attempt < 200 && !probe.Get("/"); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override {
        server.stop();
        if (runner.joinable()) {
            runner.join();
        }
    }

    httplib::Client client() const {
        httplib::Client result("127.0.0.1", port);
        result.set_read_timeout(5, 0);
        return result;
    }

    const Asset assets[2] = {{"/index.html", "<p>page</p>"}, {"/bridge.js", "let x;"}};
    EventHub events;
    ShellBridge bridge;
    ServeBridge server{bridge, events, assets, "default-src 'none'"};
    int port = 0;
    std::thread runner;
};

TEST_F(ServeBridgeTest, EveryRequestWithoutTheTokenIsForbidden) {
    auto http = client();
    const std::string wrong(server.token().size(), 'a');
    struct Case {
        const char* name;
        httplib::Result result;
    };
    const httplib::Headers wrong_header{{serve_token_header, wrong}};
    const httplib::Headers short_header{{serve_token_header, server.token().substr(1)}};
    const auto page_cookie = "zorvane_page_" + std::to_string(port) + "=";
    const httplib::Headers wrong_cookie{{"Cookie", page_cookie + wrong}};
    const httplib::Headers token_as_cookie{{"Cookie", page_cookie + server.token()},
                                           {"Cookie", "zorvane_token=" + server.token()}};
    httplib::Headers other_host{{serve_token_header, server.token()},
                                {"Host", "attacker.example:" + std::to_string(port)}};
    Case cases[] = {
        {"page", http.Get("/")},
        {"asset", http.Get("/bridge.js")},
        {"events", http.Get("/__zorvane/events")},
        {"invoke",
         http.Post("/__zorvane/invoke", R"({"cmd":"tally_get_config"})", "application/json")},
        {"wrong header", http.Get("/", wrong_header)},
        {"shortened token", http.Get("/", short_header)},
        {"wrong query", http.Get("/?token=" + wrong)},
        {"wrong cookie", http.Get("/", wrong_cookie)},
        {"other method", http.Delete("/")},
        {"the token in a cookie", http.Get("/", token_as_cookie)},
        {"another host name", http.Get("/", other_host)},
        {"our address on another port",
         http.Get("/", {{serve_token_header, server.token()},
                        {"Host", "127.0.0.1:" + std::to_string(port + 1)}})},
    };
    for (auto& test : cases) {
        ASSERT_TRUE(test.result) << test.name;
        EXPECT_EQ(test.result->status, 403) << test.name;
    }
}

// A browser sends the token along from another site's page only if that page has it; still,
// what another site asks is refused, and what our own page and tools send passes.
TEST_F(ServeBridgeTest, RequestsFromAnotherSiteAreForbiddenEvenWithTheToken) {
    auto http = client();
    const auto ours = "http://127.0.0.1:" + std::to_string(port);
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"another site's Origin", {{"Origin", "http://attacker.example"}}, 403},
        {"our address on another port", {{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}}, 403},
        {"a null Origin", {{"Origin", "null"}}, 403},
        {"Sec-Fetch-Site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"Sec-Fetch-Site same-site", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"our Origin but cross-site", {{"Origin", ours}, {"Sec-Fetch-Site", "cross-site"}}, 403},
        {"our own page", {{"Origin", ours}, {"Sec-Fetch-Site", "same-origin"}}, 200},
        {"localhost as our name", {{"Origin", "http://localhost:" + std::to_string(port)}}, 200},
        {"an address typed", {{"Sec-Fetch-Site", "none"}}, 200},
        {"a tool with neither", {}, 200},
    };
    for (const auto& test : cases) {
        auto headers = test.headers;
        headers.emplace(serve_token_header, server.token());
        const auto result =
            http.Post("/__zorvane/invoke", headers, R"({"cmd":"tally_get_config"})", "application/json");
        ASSERT_TRUE(result) << test.name;
        EXPECT_EQ(result->status, test.status) << test.name;
    }
}

// The cookie reaches every program on 127.0.0.1 that the browser visits, so it holds a
// secret of its own that opens the page's files and no command or event.
// A page load with the token sets two cookies named for serve's port, each with a secret of
// its own: the page cookie opens the page's files (a reload), the files cookie only what is
// under /files/; neither opens a command or an event. Cookies reach every program on
// 127.0.0.1 that the browser visits; the token is in neither.
TEST_F(ServeBridgeTest, ThePageCookiesOpenThePageFilesAndTheFilesRouteApart) {
    auto http = client();
    const auto page = http.Get("/?token=" + server.token());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>page</p>");
    const auto suffix = std::to_string(port) + "=";
    std::string page_cookie;
    std::string files_cookie;
    for (const auto& [name, value] : page->headers) {
        if (name != "Set-Cookie") {
            continue;
        }
        EXPECT_EQ(value.find(server.token()), std::string::npos) << value;
        if (value.starts_with("zorvane_page_" + suffix)) {
            EXPECT_TRUE(value.ends_with("; Path=/; HttpOnly; SameSite=Strict")) << value;
            page_cookie = value.substr(0, value.find(';'));
        } else if (value.starts_with("zorvane_files_" + suffix)) {
            EXPECT_TRUE(value.ends_with("; Path=/files/; HttpOnly; SameSite=Strict")) << value;
            files_cookie = value.substr(0, value.find(';'));
        } else {
            ADD_FAILURE() << "an unexpected cookie: " << value;
        }
    }
    ASSERT_FALSE(page_cookie.empty());
    ASSERT_FALSE(files_cookie.empty());
    EXPECT_NE(page_cookie.substr(page_cookie.find('=')), files_cookie.substr(files_cookie.find('=')));
    // The page's event stream, opened with the token at every start, sets them again.
    testing::LoopbackConnection stream(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(stream.send("GET /__zorvane/events?token=" + server.token() +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    const auto stream_head = stream.receive(": connected");
    EXPECT_NE(stream_head.find("Set-Cookie: " + page_cookie + ";"), std::string::npos) << stream_head;
    EXPECT_NE(stream_head.find("Set-Cookie: " + files_cookie + ";"), std::string::npos) << stream_head;

    // A cookie of the same secret under another port's name is no cookie of ours.
    const auto other_port = [&](const std::string& cookie) {
        return "zorvane_x_" + std::to_string(port + 1) + cookie.substr(cookie.find('='));
    };
    struct Case {
        const char* name;
        std::string path;
        std::string cookie;
        int status;
    };
    const Case cases[] = {
        {"the page cookie opens a page file", "/bridge.js", page_cookie, 200},
        {"the page cookie opens the start page", "/", page_cookie, 200},
        {"the page cookie does not open the files", "/files/documents/x", page_cookie, 403},
        // Past the gate: no file route is set here, so the path names nothing.
        {"the files cookie opens the files", "/files/documents/x", files_cookie, 404},
        {"the files cookie does not open a page file", "/bridge.js", files_cookie, 403},
        {"the files cookie does not open the events", "/__zorvane/events", files_cookie, 403},
        {"the page cookie does not open the events", "/__zorvane/events", page_cookie, 403},
        {"another port's name", "/bridge.js", other_port(page_cookie), 403},
        {"another port's files name", "/files/documents/x", other_port(files_cookie), 403},
    };
    for (const auto& test : cases) {
        const auto answer = http.Get(test.path, {{"Cookie", test.cookie}});
        ASSERT_TRUE(answer) << test.name;
        EXPECT_EQ(answer->status, test.status) << test.name;
    }
    for (const auto& cookie : {page_cookie, files_cookie, page_cookie + "; " + files_cookie}) {
        const auto command = http.Post("/__zorvane/invoke", {{"Cookie", cookie}},
                                       R"({"cmd":"tally_get_config"})", "application/json");
        ASSERT_TRUE(command);
        EXPECT_EQ(command->status, 403) << cookie;
    }
}

TEST_F(ServeBridgeTest, EveryAnswerCarriesTheContentSecurityPolicy) {
    auto http = client();
    const httplib::Headers token{{serve_token_header, server.token()}};
    struct Case {
        const char* name;
        httplib::Result result;
    };
    Case cases[] = {
        {"start page", http.Get("/", token)},
        {"script", http.Get("/bridge.js", token)},
        {"page route", http.Get("/documents", token)},
        {"command", http.Post("/__zorvane/invoke", token, R"({"cmd":"no_such"})", "application/json")},
        {"refused", http.Get("/")},
    };
    for (auto& test : cases) {
        ASSERT_TRUE(test.result) << test.name;
        EXPECT_EQ(test.result->get_header_value("Content-Security-Policy"), "default-src 'none'")
            << test.name;
    }
}

TEST_F(ServeBridgeTest, CommandsAnswerTheirValueOrTheirError) {
    auto http = client();
    const httplib::Headers token{{serve_token_header, server.token()}};
    struct Case {
        std::string body;
        int status;
        nlohmann::json answer;
    };
    // Arguments may nest 128 deep, as on the command line; the request object is one more.
    const auto nested = [](int depth) {
        return R"({"cmd":"no_such","args":{"a":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}}";
    };
    const nlohmann::json too_deep{{"ok", false},
                                  {"error", "the arguments are nested deeper than 128 levels"}};
    const Case cases[] = {
        {nested(100000), 400, too_deep},
        {nested(129), 400, too_deep},
        {nested(128), 200, {{"ok", false}, {"error", "command no_such not found"}}},
        {R"({"cmd":"tally_get_config","args":{}})",
         200,
         {{"ok", true}, {"value", {"localhost", 9000}}}},
        {R"({"cmd":"no_such","args":{}})",
         200,
         {{"ok", false}, {"error", "command no_such not found"}}},
        {R"({"cmd":"plugin:event|emit","args":{"event":"bad name"}})",
         200,
         {{"ok", false}, {"error", "invalid event name: bad name"}}},
        {R"(not json)",
         400,
         {{"ok", false}, {"error", "the request needs {\"cmd\": text, \"args\": object}"}}},
    };
    for (const auto& test : cases) {
        const auto result = http.Post("/__zorvane/invoke", token, test.body, "application/json");
        ASSERT_TRUE(result) << test.body;
        EXPECT_EQ(result->status, test.status) << test.body;
        EXPECT_EQ(nlohmann::json::parse(result->body), test.answer) << test.body;
    }
}

// Loopback gains nothing from compression, and the HTTP library compresses at brotli's
// slowest setting: a browser that accepts br or gzip still gets every answer as it is.
TEST_F(ServeBridgeTest, AnswersAndPageFilesAreSentUncompressed) {
    auto http = client();
    http.set_decompress(false);
    for (const char* accepted : {"gzip, deflate, br", "br", "gzip"}) {
        const httplib::Headers headers{{serve_token_header, server.token()},
                                       {"Accept-Encoding", accepted}};
        const auto script = http.Get("/bridge.js", headers);
        ASSERT_TRUE(script) << accepted;
        EXPECT_FALSE(script->has_header("Content-Encoding")) << accepted;
        EXPECT_EQ(script->body, "let x;") << accepted;
        EXPECT_EQ(script->get_header_value("Content-Length"), "6") << accepted;
        const auto answer = http.Post("/__zorvane/invoke", headers,
                                      R"({"cmd":"tally_get_config","args":{}})", "application/json");
        ASSERT_TRUE(answer) << accepted;
        EXPECT_FALSE(answer->has_header("Content-Encoding")) << accepted;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json") << accepted;
        EXPECT_EQ(answer->body, R"({"ok":true,"value":["localhost",9000]})") << accepted;
    }
}

TEST_F(ServeBridgeTest, EventsArriveOverTheStreamInEmitOrder) {
    std::promise<std::string> received;
    std::promise<void> opened;
    std::thread reader([&] {
        auto http = client();
        std::string text;
        bool done = false;
        bool open = false;
        http.Get("/__zorvane/events?token=" + server.token(),
                 [&](const char* data, std::size_t size) {
                     text.append(data, size);
                     if (!open) {
                         open = true;
                         opened.set_value();
                     }
                     if (!done && text.find("\"n\":3") != std::string::npos) {
                         done = true;
                         received.set_value(text);
                         return false;
                     }
                     return true;
                 });
        if (!done) {
            received.set_value(text);
        }
    });
    ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(events.emit("progress", {{"n", n}}));
    }
    auto text = received.get_future();
    ASSERT_EQ(text.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    reader.join();
    const auto body = text.get();
    const auto first = body.find(R"("event":"progress","id":1,"payload":{"n":1})");
    const auto second = body.find(R"("event":"progress","id":2,"payload":{"n":2})");
    const auto third = body.find(R"("event":"progress","id":3,"payload":{"n":3})");
    ASSERT_NE(first, std::string::npos) << body;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    EXPECT_TRUE(body.starts_with(": connected\n\n")) << body;
}

// Whatever other programs on the machine do with their connections, a command is answered:
// silent connections, connections that send half a request, and a full set of event
// streams each hold their own thread.
TEST_F(ServeBridgeTest, IdleSlowAndStreamingConnectionsLeaveCommandsAnswered) {
    const auto request_start = "GET /__zorvane/events?token=" + server.token() +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    std::vector<std::unique_ptr<testing::LoopbackConnection>> held;
    for (int n = 0; n < 8; ++n) {
        held.push_back(std::make_unique<testing::LoopbackConnection>(static_cast<std::uint16_t>(port)));  // silent
        held.push_back(std::make_unique<testing::LoopbackConnection>(static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(held.back()->send(request_start));  // a request that never ends
    }
    std::vector<std::unique_ptr<testing::LoopbackConnection>> streams;
    for (int n = 0; n < 16; ++n) {
        streams.push_back(std::make_unique<testing::LoopbackConnection>(static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(streams.back()->send(request_start + "\r\n"));
        ASSERT_NE(streams.back()->receive(": connected").find(": connected"), std::string::npos)
            << "stream " << n;
    }
    auto http = client();
    const auto started = std::chrono::steady_clock::now();
    const auto command = http.Post("/__zorvane/invoke", {{serve_token_header, server.token()}},
                                   R"({"cmd":"tally_get_config","args":{}})", "application/json");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    // Streams beyond sixteen are refused; a closed one makes room again.
    const auto extra = http.Get("/__zorvane/events?token=" + server.token());
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->status, 503);
}

// Serve never answers byte ranges: whatever a Range header asks, even far past the end of
// the answer, the whole body comes with its own status.
TEST_F(ServeBridgeTest, RangeRequestsGetTheWholeBody) {
    const std::string command = R"({"cmd":"tally_get_config","args":{}})";
    const std::string command_answer = R"({"ok":true,"value":["localhost",9000]})";
    for (const char* range : {"bytes=0-200000", "bytes=0-2000000000", "bytes=100-", "bytes=-5",
                              "bytes=5-1", "bytes=0-1,3-4", "bytes=abc"}) {
        auto http = client();
        const auto answer = http.Post("/__zorvane/invoke",
                                      {{serve_token_header, server.token()}, {"Range", range}},
                                      command, "application/json");
        ASSERT_TRUE(answer) << range;
        EXPECT_EQ(answer->status, 200) << range;
        EXPECT_EQ(answer->body, command_answer) << range;
        EXPECT_FALSE(answer->has_header("Content-Range")) << range;
        const auto page = http.Get("/?token=" + server.token(),
                                   {{"Range", range}, {"If-Range", "x"}});
        ASSERT_TRUE(page) << range;
        EXPECT_EQ(page->status, 200) << range;
        EXPECT_EQ(page->body, "<p>page</p>") << range;
        EXPECT_FALSE(page->has_header("Content-Range")) << range;
    }
}

// Connections that send their head a line at a time, each line well inside the idle limit,
// hold nothing that answers commands, and are closed once their head has taken 5 s.
TEST_F(ServeBridgeTest, SlowDripConnectionsNeitherStallCommandsNorStayOpen) {
    std::vector<std::unique_ptr<testing::LoopbackConnection>> drips;
    const auto started = std::chrono::steady_clock::now();
    for (int n = 0; n < 200; ++n) {
        drips.push_back(std::make_unique<testing::LoopbackConnection>(static_cast<std::uint16_t>(port)));
        ASSERT_TRUE(drips.back()->send("GET /?token=" + server.token() + " HTTP/1.1\r\n"));
    }
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        for (int line = 0; dripping; ++line) {
            for (const auto& drip : drips) {
                (void)drip->send("X-Drip-" + std::to_string(line) + ": 1\r\n");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    auto http = client();
    const auto asked = std::chrono::steady_clock::now();
    const auto command = http.Post("/__zorvane/invoke", {{serve_token_header, server.token()}},
                                   R"({"cmd":"tally_get_config","args":{}})", "application/json");
    const auto waited = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, 200);
    // Held threads would keep it waiting until the client gives up (5 s); the margin is
    // for a loaded machine.
    EXPECT_LT(waited, std::chrono::seconds(2));

    // Past the head's 5 s every dripping connection is closed, though it still sends.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(6500));
    dripping = false;
    dripper.join();
    std::size_t open = 0;
    for (const auto& drip : drips) {
        open += drip->drain(std::chrono::milliseconds(100)).closed ? 0 : 1;
    }
    EXPECT_EQ(open, 0U);
}

// A stream whose reader falls behind is closed once 16 MiB of events wait for it, instead
// of holding every event emitted meanwhile.
TEST_F(ServeBridgeTest, AnEventStreamFarBehindIsClosed) {
    testing::LoopbackConnection stream(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(stream.send("GET /__zorvane/events?token=" + server.token() +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    ASSERT_NE(stream.receive(": connected").find(": connected"), std::string::npos);
    const std::string mebibyte(1024U * 1024U, 'x');
    constexpr std::size_t emitted = 64;
    for (std::size_t n = 0; n < emitted; ++n) {
        ASSERT_TRUE(events.emit("progress", {{"text", mebibyte}}));
    }
    const auto drained = stream.drain();
    EXPECT_TRUE(drained.closed);
    EXPECT_LT(drained.bytes, emitted * mebibyte.size());

    // The closed stream's place is free again.
    testing::LoopbackConnection next(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(next.send("GET /__zorvane/events?token=" + server.token() +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
    EXPECT_NE(next.receive(": connected").find(": connected"), std::string::npos);
}

// The server refuses a body it will not take before reading it: the answer comes while the
// client has sent the header alone.
TEST_F(ServeBridgeTest, LargeOrUnmeasuredBodiesAreRefusedBeforeTheyAreRead) {
    const auto head = "POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(port) + "\r\n" + serve_token_header + ": " +
                      server.token() + "\r\nContent-Type: application/json\r\n";
    struct Case {
        std::string headers;
        const char* status_line;
    };
    const Case cases[] = {
        {"Content-Length: 68157440\r\n", "HTTP/1.1 413"},  // 65 MiB
        {"Content-Length: 99999999999999999999999\r\n", "HTTP/1.1 413"},
        {"Transfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
        {"", "HTTP/1.1 411"},
    };
    for (const auto& test : cases) {
        testing::LoopbackConnection connection(static_cast<std::uint16_t>(port));
        ASSERT_TRUE(connection.send(head + test.headers + "\r\n{"));
        const auto answer = connection.receive("\r\n\r\n");
        EXPECT_TRUE(answer.starts_with(test.status_line)) << test.headers << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    }
    // A body of 64 MiB exactly is waited for, not refused.
    testing::LoopbackConnection largest(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(largest.send(head + "Content-Length: 67108864\r\n\r\n{"));
    EXPECT_EQ(largest.receive({}, std::chrono::milliseconds(300)), "");
}


// A body that keeps arriving is read whole though it pauses longer than a head may: a
// client on a loaded machine stalls for seconds mid-upload.
TEST_F(ServeBridgeTest, ABodyThatPausesButKeepsArrivingIsReadWhole) {
    const std::string body =
        R"({"cmd":"tally_get_config","args":{"note":")" + std::string(3U * 1024U * 1024U, 'x') + "\"}}";
    testing::LoopbackConnection upload(static_cast<std::uint16_t>(port));
    ASSERT_TRUE(upload.send("POST /__zorvane/invoke HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(port) + "\r\n" + serve_token_header + ": " +
                            server.token() + "\r\nContent-Type: application/json\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    const auto third = body.size() / 3;
    for (std::size_t part = 0; part < 3; ++part) {
        if (part > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        }
        ASSERT_TRUE(upload.send(std::string_view(body).substr(part * third, part == 2 ? std::string::npos : third)))
            << "part " << part;
    }
    const auto answer = upload.receive(R"(["localhost",9000]})");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    EXPECT_NE(answer.find(R"({"ok":true,"value":["localhost",9000]})"), std::string::npos)
        << answer.substr(0, 200);
}

}  // namespace
}  // namespace zorvane::platform
