// The browser sign-in through the command runner, against the platform double, with an
// opener that plays the browser: it follows the authorization page's redirect and then
// talks to the loopback listener in one of several ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "src/auth/sign_in_pages.h"
#include "src/auth/stored_session.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/command_fixture.h"

namespace zorvane::auth {
namespace {

// Sends `request` to the listener and reads until it closes; empty when it cannot connect.
std::optional<std::string> send_to_listener(std::uint16_t port, const std::string& request,
                                            bool close_without_sending = false) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A refused connection gives nullopt, which differs from an empty answer. The cancel test
    // relies on this to tell that the port is closed.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return std::nullopt;
    }
    // Only the sending side is shut down: the listener sees the end of the stream, while its
    // answer can still be read.
    if (close_without_sending) {
        ::shutdown(socket, SHUT_WR);
    } else {
        (void)!::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    }
    std::string answer;
    char buffer[4096];
    while (true) {
        const auto count = ::recv(socket, buffer, sizeof buffer, 0);
        // 0 means the listener has closed the connection and a negative count is an error. There
        // is no length check, so the loop depends on the listener closing after its answer.
        if (count <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return answer;
}

// A request without a body; the empty line at the end completes the head, which the listener waits
// for.
std::string get_request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The listener's port and the callback target of a redirect to it.
struct Redirect {
    std::uint16_t port = 0;
    std::string target;
};

Redirect split_redirect(const std::string& location) {
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_TRUE(location.starts_with(prefix)) << location;
    const auto slash = location.find('/', prefix.size());
    return Redirect{static_cast<std::uint16_t>(std::stoi(location.substr(prefix.size(), slash - prefix.size()))),
                    location.substr(slash)};
}

// Plays the browser: opening a URL asks the double's authorization page (which redirects
// at once), then runs `visit` on a thread of its own with where the redirect points.
class BrowserOpener final : public platform::Opener {
  public:
    // Runs on the opener's thread and is read there without the lock, so set it before the login,
    // and join earlier threads before replacing it.
    std::function<void(const Redirect&)> visit;

    // The threads use this object's members, and destroying a std::thread that is still joinable
    // would end the program.
    ~BrowserOpener() override { join(); }

    std::expected<void, std::string> reveal_file(const std::filesystem::path&) override {
        return std::unexpected(std::string("no files here"));
    }
    // Returns without waiting for the page. A visit can last as long as the sign-in itself, so
    // running it here would hold up the caller that has to wait for the callback.
    std::expected<void, std::string> open_url(std::string_view url) override {
        const std::string address(url);
        {
            std::lock_guard guard(lock);
            opened.push_back(address);
        }
        // The address is captured as a copy because the string_view need not outlive this call.
        threads.emplace_back([this, address] {
            const auto after_host = address.find('/', std::string("http://").size());
            const auto authority = address.substr(7, after_host - 7);
            const auto colon = authority.find(':');
            httplib::Client platform(authority.substr(0, colon), std::stoi(authority.substr(colon + 1)));
            auto page = platform.Get(address.substr(after_host));
            // Without a redirect there is no listener to visit: the port stays unset and the visit
            // is skipped.
            if (!page || page->status != 302) {
                return;
            }
            const Redirect redirect = split_redirect(page->get_header_value("Location"));
            {
                // The lock covers just the port and is released before the visit, which may take
                // long and must not block other users of the opener.
                std::lock_guard guard(lock);
                listener_port = redirect.port;
            }
            ready.notify_all();
            if (visit) {
                visit(redirect);
            }
        });
        return {};
    }
    // May be called repeatedly, as tests do between logins and again at teardown: threads already
    // joined stay in the list and are skipped.
    void join() {
        for (auto& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    std::uint16_t wait_for_listener() {
        std::unique_lock guard(lock);
        // The condition also covers a redirect that came before the wait began. The port is never
        // set back to 0, so after one sign-in this returns at once with the last port recorded.
        ready.wait(guard, [&] { return listener_port != 0; });
        return listener_port;
    }

    std::mutex lock;
    std::condition_variable ready;
    std::vector<std::string> opened;
    std::uint16_t listener_port = 0;
    std::vector<std::thread> threads;
};

// Connects the command runner to the platform double, the scripted browser and a manual clock. The
// opener belongs to whoever called make_opener; the fixture keeps a plain pointer to it for
// setting visits and reading what was opened.
class SignIn : public testing::CommandFixture {
  protected:
    void SetUp() override {
        auto started = fakes::FakePlatform::start();
        ASSERT_TRUE(started.has_value());
        platform = std::move(*started);
        CommandFixture::SetUp();
        // The sign-in's time limit follows this clock, which moves only when a test advances it,
        // so a slow machine cannot cause a timeout.
        context->auth.sign_in_clock = &clock;
    }
    void TearDown() override {
        // Visits use the platform, the clock and the answers. They must end before the platform
        // stops and before this class's members are destroyed.
        browser->join();
        platform->stop();
    }
    std::unique_ptr<platform::Opener> make_opener() override {
        auto opener = std::make_unique<BrowserOpener>();
        // The pointer is taken before ownership passes to the caller and is valid for as long as
        // that caller keeps the opener.
        browser = opener.get();
        return opener;
    }
    std::string login(const std::string& extra = "") {
        // The origin is sent with a trailing slash, while the tests expect it back without one, so
        // each login also covers the trimming. Text in `extra` has to begin with a comma, as in
        // ,"prompt":"create".
        return call("auth_login", R"({"apiOrigin":")" + platform->origin() + "/\"" + extra + "}");
    }
    // Records each answer the listener gave, in order.
    void visit_with(std::vector<std::string> requests) {
        // The list is captured by value because the visit runs after this method has returned.
        browser->visit = [this, requests](const Redirect& redirect) {
            for (const auto& request : requests) {
                // The real callback target is known only once the redirect arrives, so
                // "<callback>" stands for it until then. An empty string means connecting and
                // closing without sending anything.
                const std::string text = request == "<callback>" ? get_request(redirect.target) : request;
                auto answer = send_to_listener(redirect.port, text, request.empty());
                std::lock_guard guard(answers_lock);
                answers.push_back(answer.value_or("<refused>"));
            }
        };
    }
    std::string state_of(const std::string& target) {
        // Takes everything up to the end of the target, so it relies on state being the last pair
        // of the redirect.
        const auto at = target.find("state=");
        return target.substr(at + 6);
    }

    std::unique_ptr<fakes::FakePlatform> platform;
    BrowserOpener* browser = nullptr;
    platform::ManualClock clock;
    std::mutex answers_lock;
    std::vector<std::string> answers;
};

TEST_F(SignIn, AWholeSignInSavesAndAnswersTheSession) {
    visit_with({"<callback>"});
    // The app origin ends in a slash, which must not be doubled in the page's link. A null prompt
    // counts as none, so the authorization query below has eight pairs and no "prompt".
    const auto reply = login(R"(,"appOrigin":"https://app.example/","prompt":null)");
    const auto session = nlohmann::json::parse(reply);
    ASSERT_TRUE(session.is_object()) << reply;
    EXPECT_EQ(session["email"], "ada@example.com");
    EXPECT_EQ(session["name"], "Ada Lovelace");
    EXPECT_EQ(session["userId"], "user-7f3a");
    EXPECT_EQ(session["apiOrigin"], platform->origin());

    const auto stored = load_stored_session(SessionAccess{context->auth, data.path()});
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    EXPECT_EQ((*stored)->access_token, session["accessToken"]);
    EXPECT_TRUE((*stored)->refresh_token.has_value());
    EXPECT_TRUE((*stored)->client_id.starts_with("client-"));

    // One redirect URI for registration, authorization page and code exchange.
    const auto requests = platform->requests();
    // The order is part of the check: register, authorize, token, userinfo. The client id and
    // redirect URI from the first step are needed by the next two.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].endpoint, "register");
    const auto registration = nlohmann::json::parse(requests[0].body);
    const std::string redirect_uri = registration["redirect_uris"][0];
    // The body is compared as text, so the keys must stay in alphabetical order, the order in
    // which nlohmann::json writes an object by default.
    EXPECT_EQ(requests[0].body,
              R"({"application_type":"native","client_name":"Zorvane Sablewick","grant_types":)"
              R"(["authorization_code","refresh_token"],"redirect_uris":[")" + redirect_uri +
                  R"("],"response_types":["code"],"scope":"openid profile email offline_access",)"
                  R"("token_endpoint_auth_method":"none"})");
    EXPECT_EQ(requests[1].endpoint, "authorize");
    std::vector<std::string> names;
    for (const auto& [name, value] : requests[1].query) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope",
                                               "state", "code_challenge", "code_challenge_method",
                                               "resource"}));
    EXPECT_EQ(requests[1].query_value("redirect_uri"), redirect_uri);
    EXPECT_EQ(requests[1].query_value("resource"), platform->origin());
    // 32 bytes in base64url without padding take 43 characters: 256 bits at 6 each is 42.7,
    // rounded up. That is also the shortest code_verifier PKCE allows.
    EXPECT_EQ(requests[1].query_value("code_challenge")->size(), 43u);
    EXPECT_EQ(requests[1].query_value("state")->size(), 36u);
    EXPECT_EQ(requests[2].endpoint, "token");
    EXPECT_EQ(requests[2].form_value("redirect_uri"), redirect_uri);
    EXPECT_EQ(requests[2].form_value("code_verifier")->size(), 43u);
    EXPECT_EQ(requests[3].endpoint, "userinfo");
    ASSERT_EQ(browser->opened.size(), 1u);
    // Checked in the raw URL, because the decoded query would no longer show that spaces are
    // written as plus signs.
    EXPECT_TRUE(browser->opened[0].find("scope=openid+profile+email+offline_access") != std::string::npos);

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 200 OK\r\n")) << answers[0];
    EXPECT_NE(answers[0].find("<a href=\"https://app.example/dashboard\""), std::string::npos);
}

TEST_F(SignIn, APromptIsTheNinthPair) {
    visit_with({"<callback>"});
    login(R"(,"prompt":"create")");
    const auto requests = platform->requests();
    ASSERT_GE(requests.size(), 2u);
    // The eight pairs sent with each sign-in plus the prompt, which is appended at index 8 and
    // leaves the others in place.
    ASSERT_EQ(requests[1].query.size(), 9u);
    EXPECT_EQ(requests[1].query[8], (std::pair<std::string, std::string>{"prompt", "create"}));
}

TEST_F(SignIn, OtherRequestsAreAnsweredAndTheWaitGoesOn) {
    // An icon request, paths that are not exactly "/callback", a connection closed without
    // a word, and a forged error callback without the state: each gets its page, the
    // sign-in goes on.
    browser->visit = [this](const Redirect& redirect) {
        const std::vector<std::string> requests = {
            get_request("/favicon.ico"), get_request("/Callback"), get_request("/callback/"), "",
            get_request("/callback?error=access_denied&state=forged"), get_request(redirect.target)};
        for (std::size_t index = 0; index < requests.size(); ++index) {
            // Index 3 is the empty entry: it connects and closes its sending side without a byte.
            auto answer = send_to_listener(redirect.port, requests[index], index == 3);
            std::lock_guard guard(answers_lock);
            answers.push_back(answer.value_or("<refused>"));
        }
    };
    const auto reply = login();
    EXPECT_TRUE(nlohmann::json::parse(reply, nullptr, false).is_object()) << reply;
    ASSERT_EQ(answers.size(), 6u);
    // The path comparison is exact, so a different case or a trailing slash gets the 404 page. The
    // connection that sent nothing gets it as well.
    for (int index : {0, 1, 2, 3}) {
        EXPECT_TRUE(answers[index].starts_with("HTTP/1.1 404 Not Found\r\n")) << answers[index];
        EXPECT_NE(answers[index].find("This page is only used to finish sign-in."), std::string::npos);
    }
    // The forged error is shown as a cancelled sign-in on its own page, but without the right
    // state it must not end the wait. Otherwise the last request would find no listener.
    EXPECT_TRUE(answers[4].starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_NE(answers[4].find("<title>Sign-in cancelled</title>"), std::string::npos);
    EXPECT_TRUE(answers[5].starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(SignIn, TheCallbacksOwnFailures) {
    struct Case {
        std::string query;  // {state} is replaced by the expected state
        std::string message;
        std::string page_text;
    };
    // With the right state, a failure in the callback ends the sign-in. An empty code counts as
    // missing, and access_denied without a description gets a text of its own. The last case
    // decodes to "café <b>": the command's reply carries it as it is, while the page must escape
    // it.
    const std::vector<Case> cases = {
        {"state={state}&code=", "Missing authorization code", "The authorization code was missing."},
        {"error=access_denied&state={state}", "access_denied: Access was denied.", "Access was denied."},
        {"error=server_error&error_description=caf%C3%A9+%3Cb%3E&state={state}",
         "server_error: caf\u00e9 <b>", "caf\u00e9 &lt;b&gt;"},
    };
    for (const auto& test : cases) {
        // The fixture's list serves all cases. The join at the end of each one ensures that no
        // earlier visit is still adding to it.
        answers.clear();
        browser->visit = [this, test](const Redirect& redirect) {
            std::string query = test.query;
            if (const auto at = query.find("{state}"); at != std::string::npos) {
                // 7 is the length of "{state}". The real value is known only from the redirect, so
                // it is filled in during the visit.
                query.replace(at, 7, state_of(redirect.target));
            }
            auto answer = send_to_listener(redirect.port, get_request("/callback?" + query));
            std::lock_guard guard(answers_lock);
            answers.push_back(answer.value_or("<refused>"));
        };
        EXPECT_EQ(login(), "error: " + test.message) << test.query;
        // The login can return before the visit has recorded the page it received, so the thread
        // is joined before the answers are read.
        browser->join();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 400 Bad Request\r\n")) << answers[0];
        EXPECT_NE(answers[0].find(test.page_text), std::string::npos) << answers[0];
        const auto body_at = answers[0].find("\r\n\r\n") + 4;
        const auto length_at = answers[0].find("content-length: ") + 16;
        // The offsets skip the 4 characters of the blank line and the 16 of "content-length: ".
        // std::stoul stops at the carriage return, and the result must equal the bytes after the
        // head, which matters for the two-byte "é".
        EXPECT_EQ(std::stoul(answers[0].substr(length_at)), answers[0].size() - body_at);
        EXPECT_FALSE(std::filesystem::exists(data.path() / "oauth-session.json"));
    }
}

// Any page on this machine can send the browser to the listener: a callback with another
// state, or none, is answered and the sign-in goes on to the platform's own callback.
TEST_F(SignIn, ACallbackWithAnotherStateIsAnsweredAndTheWaitGoesOn) {
    browser->visit = [this](const Redirect& redirect) {
        // A wrong state, a missing one, and the right one with an "x" added: a comparison that
        // accepted a matching beginning would let the third through with its made-up code.
        const std::vector<std::string> requests = {
            get_request("/callback?code=abc&state=wrong"), get_request("/callback?code=abc"),
            get_request("/callback?code=abc&state=" + state_of(redirect.target) + "x"),
            get_request(redirect.target)};
        for (const auto& request : requests) {
            auto answer = send_to_listener(redirect.port, request);
            std::lock_guard guard(answers_lock);
            answers.push_back(answer.value_or("<refused>"));
        }
    };
    const auto reply = login();
    EXPECT_TRUE(nlohmann::json::parse(reply, nullptr, false).is_object()) << reply;
    ASSERT_EQ(answers.size(), 4u);
    for (int index : {0, 1, 2}) {
        EXPECT_TRUE(answers[index].starts_with("HTTP/1.1 400 Bad Request\r\n")) << answers[index];
        // The page says only that the request did not match, and the code "abc" is never
        // exchanged.
        EXPECT_NE(answers[index].find("This sign-in request did not match the app."), std::string::npos);
    }
    EXPECT_TRUE(answers[3].starts_with("HTTP/1.1 200 OK\r\n")) << answers[3];
}

// The callback is decided on its whole head, however the browser's bytes are cut.
TEST_F(SignIn, ACallbackArrivingInPiecesIsReadToTheEndOfItsHead) {
    browser->visit = [this](const Redirect& redirect) {
        const std::string request = get_request(redirect.target);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(redirect.port);
        // A failed assertion leaves only this visit and not the test body, which goes on waiting
        // in the login.
        ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The target cut inside its state, then the rest byte by byte.
        const auto cut = request.find("state=") + 10;
        (void)!::send(socket, request.data(), cut, MSG_NOSIGNAL);
        // Sending starts four characters into the state, so a decision made on the first piece
        // would see a wrong state. MSG_NOSIGNAL turns a send to a listener that has already closed
        // into an error instead of a signal that ends the process.
        for (std::size_t at = cut; at < request.size(); ++at) {
            // The 200 ms pause lets the first piece arrive as a read of its own. The later 2 ms
            // keep the remaining bytes apart without making the test slow.
            std::this_thread::sleep_for(std::chrono::milliseconds(at == cut ? 200 : 2));
            (void)!::send(socket, request.data() + at, 1, MSG_NOSIGNAL);
        }
        std::string answer;
        char buffer[4096];
        for (ssize_t count = 0; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(socket);
        if (!answer.starts_with("HTTP/1.1 200 OK\r\n")) {
            clock.advance(std::chrono::seconds(301));  // ends the wait instead of hanging
        }
        std::lock_guard guard(answers_lock);
        answers.push_back(answer);
    };
    const auto reply = login();
    EXPECT_TRUE(nlohmann::json::parse(reply, nullptr, false).is_object()) << reply;
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 200 OK\r\n")) << answers[0];
}

TEST_F(SignIn, ASilentConnectionDoesNotHoldOffTheCallback) {
    browser->visit = [this](const Redirect& redirect) {
        // Opens a connection and sends nothing, then the real callback arrives.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(redirect.port);
        // Connected first, so the silent connection is already waiting when the callback arrives.
        ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The silent socket is closed only after this answer. A listener that waited for one
        // connection to finish before serving the next would be held up by it.
        auto answer = send_to_listener(redirect.port, get_request(redirect.target));
        std::lock_guard guard(answers_lock);
        answers.push_back(answer.value_or("<refused>"));
        ::close(silent);
    };
    const auto started = std::chrono::steady_clock::now();
    const auto reply = login();
    EXPECT_TRUE(nlohmann::json::parse(reply, nullptr, false).is_object()) << reply;
    // Measured in real time, because the manual clock stands still in this test and would not show
    // a delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST_F(SignIn, TheWaitEndsAfterThreeHundredSecondsOnTheClock) {
    browser->visit = [this](const Redirect&) {
        // 299 seconds are still inside the limit. The short real pause gives the waiting sign-in
        // time to look at the clock, and the next step brings it to exactly 300, which is enough
        // to end the wait.
        clock.advance(std::chrono::seconds(299));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        clock.advance(std::chrono::seconds(1));
    };
    EXPECT_EQ(login(), "error: Timed out waiting for sign-in. Return to the app and try again.");
}

TEST_F(SignIn, OneAtATimeAndCancelEndsTheRunningOne) {
    // The browser stays silent: the sign-in waits.
    browser->visit = [](const Redirect&) {};
    std::string first;
    std::atomic<bool> first_done = false;
    std::thread running([&] {
        first = login();
        first_done = true;
    });
    // The port is known only after the first login has registered and opened the browser, so from
    // here on it is certainly the running one.
    const auto port = browser->wait_for_listener();
    // The second login fails at once and leaves the first running, which the cancel below still
    // finds.
    EXPECT_EQ(login(), "error: A browser sign-in is already in progress");
    EXPECT_EQ(call("auth_cancel_login"), "null");
    // The cancel answered only once the sign-in had ended and its port was closed.
    EXPECT_FALSE(send_to_listener(port, get_request("/callback")).has_value());
    // After the join the plain string written by the other thread can be read without a lock.
    running.join();
    EXPECT_EQ(first, "error: Sign-in cancelled");
    EXPECT_TRUE(first_done);

    // A cancel with nothing running changes nothing for the next sign-in.
    EXPECT_EQ(call("auth_cancel_login"), "null");
    // The silent visit's thread must be finished before the visit is replaced, because the opener
    // reads it without a lock.
    browser->join();
    visit_with({"<callback>"});
    EXPECT_TRUE(nlohmann::json::parse(login(), nullptr, false).is_object());
}

TEST_F(SignIn, AnOriginThatIsNotHttpsOrLoopbackOpensNothing) {
    // Called directly, since login() always sends the double's own origin. The refusal comes
    // before registration, so neither the platform nor the browser sees anything.
    EXPECT_EQ(call("auth_login", R"({"apiOrigin":"http://example.com"})"),
              "error: Quenhall API origin must be an http(s) URL");
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_TRUE(platform->requests().empty());
}

// No platform answer is read past its cap, and an error quotes at most 300 characters of one.
TEST_F(SignIn, LongAndHugeAnswersOfThePlatform) {
    const std::string too_large =
        "error: Answer from " + platform->origin() + " is larger than 1048576 bytes";
    // A body of 64 MiB, 64 times the cap, that never becomes valid JSON. Its size has to be
    // reported before anything tries to parse it.
    const auto huge = [](int status) {
        auto answer = fakes::PlatformAnswer::json(status, "{");
        answer.filler_bytes = 64U * 1024U * 1024U;
        return answer;
    };
    platform->script("register", huge(400));
    EXPECT_EQ(login(), too_large);
    // The same message for 201 as for 400: the cap applies while reading, before the status
    // decides how the answer is understood.
    platform->script("register", huge(201));
    EXPECT_EQ(login(), too_large);
    platform->script("register", fakes::PlatformAnswer::text(400, std::string(2000, 'z')));
    // 2000 characters are cut to 300, so a long error page cannot fill the message shown to the
    // user.
    EXPECT_EQ(login(), "error: Quenhall refused client registration (400 Bad Request): " +
                           std::string(300, 'z'));
    // Registration comes before the browser is opened, so none of these three failures shows the
    // user a page.
    EXPECT_TRUE(browser->opened.empty());

    visit_with({"<callback>"});
    platform->script("token", huge(200));
    EXPECT_EQ(login(), too_large);
    browser->join();
    // A single answer sent in full would already exceed this limit. It stays well above the cap
    // because the double also counts bytes that only reached the socket buffers.
    EXPECT_LT(platform->filler_bytes_written(), 48U * 1024U * 1024U);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "oauth-session.json"));
}

TEST_F(SignIn, PlatformRefusals) {
    platform->script("register", fakes::PlatformAnswer::json(400, R"({"error":"nope"})"));
    EXPECT_EQ(login(), R"(error: Quenhall refused client registration (400 Bad Request): {"error":"nope"})");
    // An empty client id is treated like none at all, although the field is present and the status
    // is 201.
    platform->script("register", fakes::PlatformAnswer::json(201, R"({"client_id":""})"));
    EXPECT_EQ(login(), "error: Quenhall did not return a client id");
    platform->script("register", fakes::PlatformAnswer::json(201, R"({"id":"x"})"));
    // Column 10 is the closing brace of {"id":"x"}, the point where the object ends and the field
    // is known to be missing.
    EXPECT_EQ(login(), "error: Invalid registration response: missing field `client_id` at line 1 column 10");
    EXPECT_TRUE(browser->opened.empty());

    visit_with({"<callback>"});
    // The error field decides even with status 200 and an access token beside it, and its
    // description is used for the message.
    platform->script("token", fakes::PlatformAnswer::json(200, R"({"access_token":"x","error":"e","error_description":"d"})"));
    EXPECT_EQ(login(), "error: Could not complete sign-in: d");
    browser->join();
    visit_with({"<callback>"});
    // The scripted token answer was spent by the login before, so this exchange succeeds and only
    // the profile is missing. A refresh would keep the old identity here, but a first sign-in has
    // none to keep, so it fails and saves nothing.
    platform->oauth().set_user({.sub = "", .email = "", .name = ""});
    EXPECT_EQ(login(), "error: Signed in, but Quenhall did not return a user profile");
    EXPECT_FALSE(std::filesystem::exists(data.path() / "oauth-session.json"));
}

TEST(SignInPages, ContentLengthCountsBytes) {
    // In UTF-8 "é" takes two bytes and "中" three, so a length counted in characters would be 3 too
    // small and a browser would cut off the end of the page.
    const std::string page = signin_page_html("Sign-in cancelled", escape_html("caf\u00e9 \u4e2d <x>"), "");
    const std::string answer = signin_http_answer("400 Bad Request", page);
    EXPECT_NE(answer.find("content-length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    EXPECT_GT(page.size(), std::string("Sign-in cancelled").size());
    EXPECT_TRUE(answer.starts_with(
        "HTTP/1.1 400 Bad Request\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: "));
    // The server announces that it closes the connection, which is also how the reader in these
    // tests recognises the end of the answer.
    EXPECT_TRUE(answer.ends_with("\r\nconnection: close\r\n\r\n" + page));
}

TEST(SignInPages, DashboardLinkOnlyForPlainHttpOrigins) {
    EXPECT_EQ(dashboard_link_html(std::nullopt), "");
    // A blank origin is treated as none, so the page simply has no link.
    EXPECT_EQ(dashboard_link_html(" "), "");
    EXPECT_EQ(dashboard_link_html("javascript:alert(1)"), "");
    // The value goes into a quoted attribute. A quote inside it would end the attribute early, so
    // the whole origin is refused and not repaired.
    EXPECT_EQ(dashboard_link_html("https://a.example/x\"onmouseover=1"), "");
    EXPECT_EQ(dashboard_link_html("https://a b"), "");
    EXPECT_EQ(dashboard_link_html("https://a.example'"), "");
    // The outer spaces and both trailing slashes are removed before "/dashboard" is added.
    EXPECT_NE(dashboard_link_html(" https://app.example// ").find("href=\"https://app.example/dashboard\""),
              std::string::npos);
}

TEST(SignInPages, QueryPairsAreFormDecoded) {
    // A plus sign becomes a space while %2B stays a real plus. A name without "=" has an empty
    // value, an empty name is kept, and %ff, which is not valid UTF-8, becomes the replacement
    // character. Repeated names stay in the order they arrived.
    const auto pairs = collect_sign_in_pairs("code=a+b&state=%2B1&x&=v&bad=%ff&state=second");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"code", "a b"}, {"state", "+1"}, {"x", ""}, {"", "v"}, {"bad", "\ufffd"}, {"state", "second"}};
    EXPECT_EQ(pairs, expected);
    // The first "state" wins, so a second one appended to the query cannot replace it.
    EXPECT_EQ(first_pair_value(pairs, "state"), "+1");
    EXPECT_TRUE(collect_sign_in_pairs(std::nullopt).empty());
}

}  // namespace
}  // namespace zorvane::auth
