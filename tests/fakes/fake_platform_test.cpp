// The platform double's own sign-in rules, checked with a plain HTTP client.
#include "tests/fakes/fake_platform.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

namespace zorvane::fakes {
namespace {

// Percent-escapes what a URI inside a query or form must not carry as is.
std::string escaped(const std::string& text) {
    // Only the five characters that would break the query or form apart are escaped; everything
    // else passes unchanged. The cast to unsigned char keeps the shift from working on a negative
    // value. For ':' (0x3A) the high half gives '3' and the low half 'A', so "%3A" is appended.
    std::string out;
    for (const char c : text) {
        if (c == ':' || c == '/' || c == '?' || c == '&' || c == '=') {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[static_cast<unsigned char>(c) >> 4];
            out += digits[static_cast<unsigned char>(c) & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// The S256 challenge of PKCE: the SHA-256 of the verifier, in base64url. The digest goes over with
// its explicit size because it is raw bytes, and a zero byte inside it would otherwise end the
// string early.
std::string challenge_of(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return fake_base64url(std::string(reinterpret_cast<char*>(digest), sizeof digest));
}

// Walks the whole sign-in in the order a client must: register a redirect URI, authorize, exchange
// the code, use the access token, then refresh. Each step feeds on a value taken from the answer
// before it, so the steps cannot be reordered.
TEST(FakePlatform, CodeGrantWithPkceThenRotatingRefreshTokens) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());

    const std::string redirect = "http://127.0.0.1:5555/callback";
    auto registered = client.Post("/api/auth/oauth2/register",
                                  R"({"redirect_uris":[")" + redirect + R"("]})",
                                  "application/json");
    // A request that fails to connect gives an empty result, and reading through it would crash
    // the test, so it is asserted before the first use.
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 201);
    const std::string client_id = nlohmann::json::parse(registered->body)["client_id"];

    const std::string verifier = "a-verifier-of-enough-length-0123456789-abcdefgh";
    // The URI is a parameter so that the same request can be sent with the registered redirect and
    // with a foreign one. The challenge always comes from the one verifier, which the exchange
    // must present later.
    auto authorize = [&](const std::string& uri) {
        return client.Get("/api/auth/oauth2/authorize?response_type=code&client_id=" + client_id +
                          "&redirect_uri=" + escaped(uri) +
                          "&state=st-1&code_challenge=" + challenge_of(verifier) +
                          "&code_challenge_method=S256");
    };
    // The port differs from the registered 5555, and that alone must refuse the request. The
    // answer is a plain 400, not a redirect, so no code travels to an address the client did not
    // register.
    EXPECT_EQ(authorize("http://127.0.0.1:6666/callback")->status, 400);
    auto page = authorize(redirect);
    ASSERT_TRUE(page);
    // The HTTP client does not follow redirects by default, so the 302 itself is seen here and
    // nothing has to listen on port 5555.
    ASSERT_EQ(page->status, 302);
    const std::string location = page->get_header_value("Location");
    ASSERT_TRUE(location.starts_with(redirect + "?code=")) << location;
    EXPECT_TRUE(location.ends_with("&state=st-1")) << location;
    // The 6 is the length of "?code=". The redirect URI has 30 characters, so the code starts at
    // 36 and runs up to the first '&', which opens the state parameter.
    const std::string code = location.substr(redirect.size() + 6, location.find('&') - redirect.size() - 6);

    // Sends the first code every time and varies only the verifier, so the difference between two
    // calls can come from nothing but the verifier and the state of the code.
    auto exchange = [&](const std::string& with_verifier) {
        return client.Post("/api/auth/oauth2/token",
                           "grant_type=authorization_code&code=" + code + "&redirect_uri=" +
                               escaped(redirect) + "&client_id=" + client_id +
                               "&code_verifier=" + with_verifier,
                           "application/x-www-form-urlencoded");
    };
    EXPECT_EQ(exchange("wrong")->status, 400);
    // The code was spent by the failed attempt.
    EXPECT_EQ(exchange(verifier)->status, 400);

    // The first code is gone, so a new authorization is needed before a correct exchange can
    // succeed. The challenge is the same, which lets the same verifier be used.
    auto second = authorize(redirect);
    const std::string location2 = second->get_header_value("Location");
    const std::string code2 = location2.substr(redirect.size() + 6, location2.find('&') - redirect.size() - 6);
    auto granted = client.Post("/api/auth/oauth2/token",
                               "grant_type=authorization_code&code=" + code2 + "&redirect_uri=" +
                                   escaped(redirect) + "&client_id=" +
                                   client_id + "&code_verifier=" + verifier,
                               "application/x-www-form-urlencoded");
    // The body is printed on failure because it carries the error of the token endpoint, which the
    // status alone does not tell.
    ASSERT_EQ(granted->status, 200) << granted->body;
    const auto tokens = nlohmann::json::parse(granted->body);
    EXPECT_EQ(tokens["expires_in"], 3600);

    const httplib::Headers bearer = {
        {"Authorization", "Bearer " + tokens["access_token"].template get<std::string>()}};
    auto info = client.Get("/api/auth/oauth2/userinfo", bearer);
    EXPECT_EQ(info->status, 200);
    EXPECT_EQ(nlohmann::json::parse(info->body)["email"], "ada@example.com");
    // The same path without the bearer header must be refused, which shows that the 200 above
    // depended on the token.
    EXPECT_EQ(client.Get("/api/auth/oauth2/userinfo")->status, 401);

    auto refresh = [&](const std::string& token) {
        return client.Post("/api/auth/oauth2/token",
                           "grant_type=refresh_token&refresh_token=" + token + "&client_id=" + client_id,
                           "application/x-www-form-urlencoded");
    };
    // Kept as a separate string because it is sent twice: once while it is valid and once after
    // the rotation has replaced it.
    const std::string first_refresh = tokens["refresh_token"];
    auto rotated = refresh(first_refresh);
    EXPECT_EQ(rotated->status, 200);
    EXPECT_NE(nlohmann::json::parse(rotated->body)["refresh_token"], first_refresh);
    // Refreshing spends the old token, so sending it again must fail with the OAuth error
    // "invalid_grant", the code clients look at to decide that a new sign-in is needed.
    auto reused = refresh(first_refresh);
    EXPECT_EQ(reused->status, 400);
    EXPECT_EQ(nlohmann::json::parse(reused->body)["error"], "invalid_grant");
    // Refused calls count too: two failed exchanges, one good exchange, one refresh and one reuse
    // make 5.
    EXPECT_EQ((*platform)->request_count("token"), 5u);
}

// Scripted answers are taken in the order they were queued, one for each request, and the ordinary
// handler is back when they run out. Here the first call gets the 500, the second hangs and the
// third gets real tokens in the altered shape.
TEST(FakePlatform, ScriptsReplaceTheHandlerOnceAndHangsEndOnStop) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value());
    (*platform)->oauth().set_token_shape({.expires_in = "3600.0", .refresh_token = false});
    (*platform)->script("token", PlatformAnswer::text(500, "down"));
    (*platform)->script("token", PlatformAnswer::hanging());
    // Tokens are issued directly on the double, without the authorize and exchange steps, because
    // this test is only about what the token endpoint answers afterwards.
    const auto tokens = (*platform)->oauth().issue_tokens("c");
    httplib::Client client("127.0.0.1", (*platform)->port());
    // The limit is 0 seconds plus 200,000 microseconds, so 0.2 s. It is what ends the hanging call
    // below on the client's side; with the default limit the test would wait much longer.
    client.set_read_timeout(0, 200'000);
    const std::string form = "grant_type=refresh_token&client_id=c&refresh_token=" + tokens.refresh_token;
    auto first = client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded");
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(first->body, "down");
    // A read that times out leaves no response at all, so the result itself is false and there is
    // no status to check.
    EXPECT_FALSE(client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded"));
    auto third = client.Post("/api/auth/oauth2/token", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(third);
    // The raw text is searched because a JSON comparison treats 3600.0 and 3600 as equal and would
    // miss the very difference that the token shape asks for.
    EXPECT_NE(third->body.find("\"expires_in\":3600.0"), std::string::npos);
    EXPECT_EQ(third->body.find("refresh_token"), std::string::npos);
    (*platform)->stop();
}

// Goes from refused callers to an empty list, a created organization and then the switchable
// faults. The order matters: once a fault is switched on, the path no longer answers with the
// stored organizations.
TEST(FakePlatform, OrganizationsAnswerTheSignedInUserInTheEnvelopeAndSwitchToFaults) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());
    const auto tokens = (*platform)->oauth().issue_tokens("c");
    const httplib::Headers signed_in{{"Authorization", "Bearer " + tokens.access_token}};

    auto anonymous = client.Get("/api/organizations");
    EXPECT_EQ(anonymous->status, 401);
    // A bearer header is not enough by itself; a token the double never issued is refused like a
    // missing one.
    EXPECT_EQ(client.Get("/api/organizations", {{"Authorization", "Bearer forged"}})->status, 401);
    auto empty = client.Get("/api/organizations", signed_in);
    EXPECT_EQ(empty->status, 200);
    // Compared as text, not as parsed JSON, to fix the exact envelope: both keys are present even
    // when there is nothing to report, with "error" as null.
    EXPECT_EQ(empty->body, R"({"data":[],"error":null})");

    const std::string body =
        R"({"name":"Acme","incorporationDate":"2020-01-31","addressLine1":"1 Road","addressCity":"Pune",)"
        R"("addressState":"Maharashtra","addressPostalCode":"411001","tallyCompanyGuid":"g-1",)"
        R"("tallyBooksFrom":"2024-04-01","organizationType":"company","countryCode":"IN"})";
    auto created = client.Post("/api/organizations", signed_in, body, "application/json");
    EXPECT_EQ(created->status, 201);
    const auto organization = nlohmann::json::parse(created->body)["data"];
    // The request body holds neither "role" nor "booksSource", so both values must have been added
    // by the double when it created the organization.
    EXPECT_EQ(organization["role"], "owner");
    EXPECT_EQ(organization["booksSource"], "tally");
    EXPECT_EQ(organization["tallyCompanyGuid"], "g-1");
    auto refused = client.Post("/api/organizations", signed_in, R"({"name":"x"})", "application/json");
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(nlohmann::json::parse(refused->body)["error"]["message"], "tallyCompanyGuid is required");
    // The list must hand back the same object the creation returned, so a client may keep the
    // creation's answer without fetching it again.
    EXPECT_EQ(nlohmann::json::parse(client.Get("/api/organizations", signed_in)->body)["data"][0],
              organization);

    // The faults a client must live with, switched through the control path.
    const std::vector<std::tuple<std::string, int, std::string>> faults{
        {"unauthorized", 401, R"({"data":null,"error":{"message":"Unauthorized"}})"},
        {"server_error_empty", 500, ""},
        {"bad_request_multiline", 400, R"({"data":null,"error":{"message":"The request\n   could not\tbe read.\n"}})"},
        {"null_data", 200, R"({"data":null,"error":null})"},
    };
    // The token stays valid throughout, so the 401 of the first round comes from the switched
    // fault and not from the sign-in check. Bodies are compared byte by byte because the empty one
    // and the one with escaped line breaks are the point of their cases.
    for (const auto& [answer, status, text] : faults) {
        auto switched = client.Post("/__control/organizations", R"({"answer":")" + answer + R"("})",
                                    "application/json");
        ASSERT_EQ(switched->status, 200) << answer;
        auto got = client.Get("/api/organizations", signed_in);
        EXPECT_EQ(got->status, status) << answer;
        EXPECT_EQ(got->body, text) << answer;
    }
    // An unknown fault name is refused, so a misspelt one in a test fails at the switch instead of
    // leaving the earlier answer in place unnoticed.
    EXPECT_EQ(client.Post("/__control/organizations", R"({"answer":"sometimes"})", "application/json")->status, 400);
    // Eight matches the GET calls on the path: three before the creation, one after it and one for
    // each of the four faults.
    EXPECT_EQ((*platform)->request_count("organizations"), 8u);
}

// A package held before its second part: the client has the first part whole, and the
// second arrives only after the test released the hold.
TEST(FakePlatform, AnUpdatePackageHeldMidwayGoesOnOnlyOnceReleased) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    // Must equal the part size the update server cuts files into. The file has 3 * 65536 + 10 =
    // 196618 bytes, which makes three full parts and a last one of 10 bytes.
    constexpr std::size_t part = 64U * 1024U;
    std::string bytes(3 * part + 10, '\0');
    // The alphabet does not divide the part size evenly (65536 % 26 is 16), so the four parts
    // begin with 'a', 'q', 'g' and 'w'. A part that is lost, repeated or out of place therefore
    // shows in the final comparison.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        bytes[at] = static_cast<char>('a' + at % 26);
    }
    // The process id keeps test runs going on at the same time from overwriting each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("fake-platform-held-" + std::to_string(::getpid()) + ".zip");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the server opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    // Both ways of framing the body are tried, since the hold has to work with an announced length
    // as well as with chunks.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with its length");
        httplib::Client control("127.0.0.1", (*platform)->port());
        // Parts are counted from 0, so a hold at 1 lets the first part out and stops before the
        // second.
        const auto packages = nlohmann::json{
            {"packages", {{"p.zip", {{"file", file.string()}, {"chunked", chunked}, {"holdAtParts", {1}}}}}}};
        ASSERT_EQ(control.Post("/__control/updates", packages.dump(), "application/json")->status, 200);

        std::mutex lock;
        std::condition_variable arrived;
        std::string received;
        std::atomic<bool> released = false;
        // A plain bool is enough: it is written under the lock in the download thread and read
        // only after that thread was joined. The flag above it is atomic because the main thread
        // sets it without the lock.
        bool early = false;
        std::thread download([&] {
            httplib::Client client("127.0.0.1", (*platform)->port());
            client.Get("/updates/packages/p.zip", [&](const char* data, std::size_t length) {
                const std::lock_guard guard(lock);
                received.append(data, length);
                // Any byte past the first part that arrives while the flag is still unset is
                // remembered for good, even if the rest of the download goes well.
                early = early || (received.size() > part && !released);
                arrived.notify_all();
                return true;
            });
        });
        {
            std::unique_lock guard(lock);
            // The client may deliver one part in several pieces, so the wait is for the total size
            // and not for one call. The exact comparison below runs under the same lock, so
            // nothing can be appended in between.
            arrived.wait(guard, [&] { return received.size() >= part; });
            EXPECT_EQ(received.size(), part);
        }
        // Set before the release is requested. The other way round, the second part could arrive
        // before the flag is set and be counted as early.
        released = true;
        ASSERT_EQ(control.Post("/__control/release-held", "{}", "application/json")->status, 200);
        // The thread uses the locals of this round by reference, so it must end before they are
        // read without the lock and before they go out of scope.
        download.join();
        EXPECT_FALSE(early) << "bytes past the hold came before the release";
        EXPECT_EQ(received, bytes);
    }
    std::filesystem::remove(file);
    // A falling list of holds is refused when it is set. The file "x" does not matter here, as
    // files are opened only when a package is requested.
    EXPECT_EQ(httplib::Client("127.0.0.1", (*platform)->port())
                  .Post("/__control/updates", R"({"packages":{"p.zip":{"file":"x","holdAtParts":[2,1]}}})", "application/json")
                  ->status,
              400);
}

TEST(FakePlatform, ControlPathsAndCorsForALoopbackPage) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());

    const auto tokens = nlohmann::json::parse(client.Post("/__control/tokens", "{}", "application/json")->body);
    const std::string token = tokens["accessToken"];
    // Tokens made over the control path and those known to the C++ side are the same set, so a
    // test may use either way.
    EXPECT_TRUE((*platform)->oauth().accepts_access_token(token));
    ASSERT_EQ(client.Post("/__control/organizations",
                          R"({"organizations":[{"id":"o1","name":"A","booksSource":"tally"}]})",
                          "application/json")->status, 200);
    // One scripted answer is queued on top of the stored organizations: the first GET below gets
    // the 503 and the second sees the list again.
    ASSERT_EQ(client.Post("/__control/script",
                          R"({"endpoint":"organizations","status":503,"body":"busy","contentType":"text/plain"})",
                          "application/json")->status, 200);

    const httplib::Headers page{{"Origin", "http://127.0.0.1:4321"}, {"Authorization", "Bearer " + token}};
    auto scripted = client.Get("/api/organizations", page);
    EXPECT_EQ(scripted->status, 503);
    EXPECT_EQ(scripted->body, "busy");
    // Scripted answers need the CORS header as well; without it a browser would hide the 503 from
    // the page and report only a failed request.
    EXPECT_EQ(scripted->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:4321");
    auto listed = client.Get("/api/organizations", page);
    EXPECT_EQ(listed->body, R"({"data":[{"id":"o1","name":"A","booksSource":"tally"}],"error":null})");
    auto elsewhere = client.Get("/api/organizations",
                                {{"Origin", "https://evil.example"}, {"Authorization", "Bearer " + token}});
    // An origin that is not loopback still gets its answer, but without the header that would let
    // a page read it.
    EXPECT_FALSE(elsewhere->has_header("Access-Control-Allow-Origin"));

    auto preflight = client.Options("/api/organizations", {{"Origin", "http://localhost:5173"},
                                                           {"Access-Control-Request-Method", "POST"},
                                                           {"Access-Control-Request-Headers", "authorization,content-type"}});
    // The preflight carries no bearer token and is still answered, because browsers send it
    // without credentials. The origin and the requested headers are echoed back.
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "authorization,content-type");
    // The host only begins like the loopback address. Comparing just the start of the origin would
    // accept it, so the check has to look at the host as a whole.
    EXPECT_EQ(client.Options("/api/organizations", {{"Origin", "http://127.0.0.1.evil.example"}})->status, 403);

    const auto recorded = nlohmann::json::parse(client.Get("/__control/requests?endpoint=organizations")->body);
    // The three GETs are recorded, while the two OPTIONS calls on the same path are not. Header
    // names are looked up in lower case, although they were sent capitalised.
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_EQ(recorded[0]["method"], "GET");
    client.Post("/__control/clear", "", "application/json");
    EXPECT_EQ((*platform)->request_count("organizations"), 0u);
}

// Four answers of different kinds are queued and used up one by one, whatever the request asks
// for. The calls below must therefore stay in the order of the script.
TEST(FakePlatform, ModelProxyAnswersFromItsScriptThenWithAShortStream) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());
    const auto tokens = (*platform)->oauth().issue_tokens("c");
    const httplib::Headers signed_in{{"Authorization", "Bearer " + tokens.access_token}};
    const std::string streaming = R"({"model":"sablewick","stream":true,"messages":[]})";

    // Sent before anything is queued, and refused for the missing token. It still counts as a
    // request in the total at the end.
    EXPECT_EQ(client.Post("/api/sablewick/chat/completions", streaming, "application/json")->status, 401);
    ASSERT_EQ(client.Post("/__control/model-script",
                          R"({"answers":[)"
                          R"({"stream":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"f","arguments":"{\"a\""}}]}},)"
                          R"({"raw":"{not json"},{"finish":"tool_calls"}]},)"
                          R"({"stream":[{"delta":{"content":"Hal"}}],"cut":true},)"
                          R"({"status":429,"body":"slow","headers":{"Retry-After":"1"}},)"
                          R"({"message":{"role":"assistant","content":"plain"}}]})",
                          "application/json")
                  ->status,
              200);
    // An answer of no known kind is refused, and the queue stays as it was: the calls below still
    // get the four answers accepted before.
    EXPECT_EQ(client.Post("/__control/model-script", R"({"answers":[{"nothing":1}]})", "application/json")->status, 400);

    auto scripted = client.Post("/api/sablewick/chat/completions", signed_in, streaming, "application/json");
    ASSERT_TRUE(scripted);
    EXPECT_EQ(scripted->get_header_value("Content-Type"), "text/event-stream");
    const auto events = scripted->body;
    EXPECT_NE(events.find(R"("tool_calls":[{"index":0,"id":"c1","function":{"name":"f","arguments":"{\"a\""}}])"), std::string::npos) << events;
    // A raw entry goes out as the data of an event just as written, so a client's handling of
    // broken JSON in the middle of a stream can be tested.
    EXPECT_NE(events.find("data: {not json\n\n"), std::string::npos);
    EXPECT_NE(events.find(R"("finish_reason":"tool_calls")"), std::string::npos);
    EXPECT_TRUE(events.ends_with("data: [DONE]\n\n"));

    // Cut midway: the body ends without [DONE] (the client sees the connection drop).
    auto cut = client.Post("/api/sablewick/chat/completions", signed_in, streaming, "application/json");
    // Either outcome is right: the client may report the dropped connection as no result, or
    // return the part of the body that had arrived.
    EXPECT_TRUE(!cut || cut->body.find("[DONE]") == std::string::npos);
    // The image path draws from the same queue as the text path, so the third answer goes to it;
    // only the request counts are kept apart.
    auto limited = client.Post("/api/sablewick/image/chat/completions", signed_in, streaming, "application/json");
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->get_header_value("Retry-After"), "1");
    auto plain = client.Post("/api/sablewick/chat/completions", signed_in, R"({"messages":[]})", "application/json");
    EXPECT_EQ(nlohmann::json::parse(plain->body)["choices"][0]["message"]["content"], "plain");

    // An empty queue: one short streamed text, or the same text as a message.
    auto fallback = client.Post("/api/sablewick/chat/completions", signed_in, streaming, "application/json");
    EXPECT_NE(fallback->body.find(R"("content":"Hello from the platform double.")"), std::string::npos);
    EXPECT_NE(fallback->body.find(R"("finish_reason":"stop")"), std::string::npos);
    auto message = client.Post("/api/sablewick/chat/completions", signed_in, R"({"messages":[]})", "application/json");
    EXPECT_EQ(nlohmann::json::parse(message->body)["choices"][0]["finish_reason"], "stop");
    // The refused call, the scripted stream, the cut one, the plain message and the two defaults
    // make 6; the limited call went to the image path.
    EXPECT_EQ((*platform)->request_count("model-text"), 6u);
    EXPECT_EQ((*platform)->request_count("model-image"), 1u);
}

// Replies set from C++ and answers scripted over the control path share one queue; with
// none left, what the request asked for picks the default.
TEST(FakePlatform, ModelProxyServesRepliesAndScriptedAnswersFromOneQueue) {
    auto platform = FakePlatform::start();
    ASSERT_TRUE(platform.has_value()) << platform.error();
    httplib::Client client("127.0.0.1", (*platform)->port());
    const std::string path = "/api/sablewick/chat/completions";
    const std::string extraction = R"({"model":"sablewick","response_format":{"type":"json_schema"},"messages":[]})";
    const std::string chat = R"({"model":"sablewick","messages":[]})";
    // A fixed token is refused until the double is told to accept it.
    const httplib::Headers fixed{{"Authorization", "Bearer fixed-token"}};
    EXPECT_EQ(client.Post(path, fixed, extraction, "application/json")->status, 401);
    (*platform)->oauth().accept_access_token("fixed-token");
    // Returns the text of the first choice. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value, so a missing answer gives a null JSON value instead of a
    // crash.
    const auto content = [&](const std::string& body) {
        auto answer = client.Post(path, fixed, body, "application/json");
        EXPECT_TRUE(answer);
        return answer ? nlohmann::json::parse(answer->body)["choices"][0]["message"]["content"] : nlohmann::json();
    };

    // A request with a response format gets the default payload as JSON text inside the content
    // string, so it is parsed a second time before the comparison.
    EXPECT_EQ(nlohmann::json::parse(content(extraction).get<std::string>()), default_model_payload());
    EXPECT_EQ(content(chat), "Hello from the platform double.");

    (*platform)->model().set_replies({ModelReply::raw(500, "first"), ModelReply::with_payload({{"a", 1}})});
    // Sent without the helper, since the raw body "first" is not JSON and could not be parsed.
    auto first = client.Post(path, fixed, extraction, "application/json");
    EXPECT_EQ(first->status, 500);
    EXPECT_EQ(first->body, "first");
    EXPECT_EQ(content(extraction), R"({"a":1})");
    EXPECT_EQ(content(chat), R"({"a":1})");  // the last reply repeats, whatever is asked
    // The scripted answer is placed behind the replies set from C++, which ends the endless repeat
    // of the last one.
    ASSERT_EQ(client.Post("/__control/model-script",
                          R"({"answers":[{"message":{"role":"assistant","content":"scripted"}}]})", "application/json")
                  ->status,
              200);
    EXPECT_EQ(content(extraction), R"({"a":1})");  // no longer the last: served once more, then gone
    EXPECT_EQ(content(extraction), "scripted");
    EXPECT_EQ(nlohmann::json::parse(content(extraction).get<std::string>()), default_model_payload());
    // Six matches the calls made since the replies were set: the 500, the payload three times, the
    // scripted message and the default after it.
    EXPECT_EQ((*platform)->model().served(), 6u);

    (*platform)->model().set_replies({ModelReply::raw(503, "down")});
    client.Post("/__control/clear", "", "application/json");
    // Clearing also drops replies set from C++. If it did not, the 503 would be served here, and
    // repeated, as the last reply left.
    EXPECT_EQ(content(chat), "Hello from the platform double.");
}

}  // namespace
}  // namespace zorvane::fakes
