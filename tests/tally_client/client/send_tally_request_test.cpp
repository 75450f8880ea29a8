// The transport against the TallyPrime gateway double on loopback.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tally_client/client/tally_client.h"
#include "tests/fakes/fake_tally.h"
#include "tests/support/closed_port.h"

namespace zorvane::tally_client {
namespace {

using namespace std::string_literals;
using fakes::AnswerBreakage;
using fakes::FakeAnswer;
using fakes::FakeTally;
using testing::closed_loopback_port;
using std::chrono::milliseconds;

// Sets an environment variable for the life of the guard.
class EnvironmentGuard {
  public:
    EnvironmentGuard(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copies the text, because the pointer from getenv may no longer be valid after the
            // setenv below.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A copy would restore the variable a second time, possibly while the first guard is still
    // meant to hold.
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    // A variable that did not exist before is removed again, not left behind as an empty one.
    ~EnvironmentGuard() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    // Holds no value if the variable was unset before the guard.
    std::optional<std::string> old_;
};

// GoogleTest builds a new fixture for each test, so each starts with its own double and an empty
// pause list. Clients made by `client` call back into the fixture; they are locals of the test
// body and so are gone before it.
class SendTallyRequest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = FakeTally::start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // `fake_` without checking it.
        ASSERT_TRUE(started) << started.error();
        fake_ = std::move(*started);
    }

    // Needs the running double for its port. The numeric address avoids name lookup, where
    // localhost could also mean ::1.
    [[nodiscard]] TallyClientConfig config() const {
        TallyClientConfig config = default_tally_client_config();
        config.host = "127.0.0.1";
        config.port = fake_->port();
        config.timeout_secs = 10;
        return config;
    }

    // A client whose pauses between attempts are only recorded.
    [[nodiscard]] TallyClient client(TallyClientConfig config) {
        auto built = new_tally_client(std::move(config),
                                      [this](milliseconds wait) { pauses_.push_back(wait); });
        EXPECT_TRUE(built);
        return std::move(*built);
    }

    std::unique_ptr<FakeTally> fake_;
    // Waits the client asked for, in order. Nothing really sleeps, so tests can check the retries
    // without taking that time.
    std::vector<milliseconds> pauses_;
};

TEST_F(SendTallyRequest, SendsTheTextAsUtf16leWithTheGatewayHeaders) {
    const TallyClient tally = client(config());
    fake_->script(FakeAnswer::text("<ENVELOPE>ok</ENVELOPE>"));

    // A std::expected equals a plain string only if it holds a value, so this checks success and
    // text at once.
    EXPECT_EQ(send_tally_request(tally, "abc"), "<ENVELOPE>ok</ENVELOPE>");

    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_EQ(request.start_line, "POST / HTTP/1.1");
    // Each letter becomes two bytes, low byte first, with no byte-order mark in front. The s
    // suffix keeps the zero bytes; a plain literal would be cut at the first one.
    EXPECT_EQ(request.body, "\x61\x00\x62\x00\x63\x00"s);
    EXPECT_EQ(request.header("Content-Type"), "text/xml;charset=utf-16");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
    EXPECT_EQ(request.header_count("Expect"), 0U);
    // `config()` sets no account, and the headers must then be absent, not empty.
    EXPECT_EQ(request.header_count("X-Tally-Account"), 0U);
    EXPECT_EQ(request.header_count("X-Tally-Password"), 0U);
    EXPECT_TRUE(pauses_.empty());
}

// curl announces "Expect: 100-continue" on its own for large bodies and then waits for a
// reply the gateway never sends.
TEST_F(SendTallyRequest, LargeRequestCarriesNoExpectHeader) {
    const TallyClient tally = client(config());
    // Three MiB of text doubles to about six MiB as UTF-16.
    const std::string request = "<ENVELOPE>" + std::string(3 * 1024 * 1024, 'x') + "</ENVELOPE>";

    ASSERT_TRUE(send_tally_request(tally, request));

    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header_count("Expect"), 0U);
    // `text` is compared with the UTF-8 original, whereas `body` above holds the raw bytes.
    // Equality shows that the whole large body arrived.
    EXPECT_EQ(requests[0].text, request);
}

TEST_F(SendTallyRequest, NoAttemptsAllowedFailsWithoutTouchingTheNetwork) {
    TallyClientConfig settings = config();
    // `retries` counts all attempts, not the extra ones after the first, so zero means that
    // nothing is sent.
    settings.retries = 0;
    const TallyClient tally = client(settings);

    const auto result = send_tally_request(tally, "<ENVELOPE/>");

    ASSERT_FALSE(result);
    EXPECT_EQ(describe_tally_error(result.error()), "Connection error: Request failed");
    EXPECT_EQ(fake_->request_count(), 0U);
    EXPECT_TRUE(pauses_.empty());
}

struct RefusedCase {
    const char* name;
    std::string host;
    std::uint32_t retries;
    std::string message_part;
};

// Failures that cannot have reached TallyPrime are tried `retries` times, each followed by
// the pause.
TEST_F(SendTallyRequest, FailuresBeforeContactAreTriedTheConfiguredNumberOfTimes) {
    // The last two hosts would change the meaning of the URL: "user@" would become a login and
    // "/other" a path. libcurl rejects them before connecting, yet they still count as failed
    // attempts and are repeated like a refused connection.
    const std::vector<RefusedCase> cases = {
        {"refused, one attempt", "127.0.0.1", 1, "127.0.0.1"},
        {"refused, default attempts", "127.0.0.1", 3, "127.0.0.1"},
        {"refused, five attempts", "127.0.0.1", 5, "127.0.0.1"},
        {"host that would smuggle a user name", "user@127.0.0.1", 2, "URL rejected"},
        {"host that would smuggle a path", "127.0.0.1/other", 2, "URL rejected"},
    };
    for (const auto& item : cases) {
        // The fixture lives through all rows, so pauses of the row before would otherwise be
        // counted again.
        pauses_.clear();
        TallyClientConfig settings = config();
        settings.host = item.host;
        // Nothing listens on this port, so the connection is refused at once and no row has to
        // wait for a time-out.
        settings.port = closed_loopback_port();
        settings.retries = item.retries;
        // The credentials are set only so that the check below can show that the password does not
        // end up in the error message.
        settings.tally_account = "Books";
        settings.tally_password = "s3cret-pass";
        const TallyClient tally = client(settings);

        const auto result = send_tally_request(tally, "<ENVELOPE/>");

        ASSERT_FALSE(result) << item.name;
        EXPECT_EQ(result.error().kind, TallySdkErrorKind::Connection) << item.name;
        EXPECT_NE(result.error().message.find(item.message_part), std::string::npos)
            << item.name << ": " << result.error().message;
        EXPECT_EQ(result.error().message.find("s3cret-pass"), std::string::npos) << item.name;
        // The pause follows the last attempt too: with three retries the list must hold three
        // entries of 500 ms, not two.
        EXPECT_EQ(pauses_, std::vector<milliseconds>(item.retries, milliseconds(500))) << item.name;
    }
    EXPECT_EQ(fake_->request_count(), 0U);
}

TEST_F(SendTallyRequest, ErrorStatusCarriesTheDecodedBodyAndLeavesTheClientUsable) {
    const TallyClient tally = client(config());
    const std::string envelope =
        "<ENVELOPE><LINEERROR>Could not find Report</LINEERROR></ENVELOPE>";
    fake_->script(FakeAnswer::text(envelope, 500));

    const auto failed = send_tally_request(tally, "<ENVELOPE/>");

    ASSERT_FALSE(failed);
    EXPECT_EQ(describe_tally_error(failed.error()), "HTTP error: HTTP 500: " + envelope);
    EXPECT_EQ(fake_->request_count(), 1U);
    // The scripted 500 was used up by the first call, so this one gets the double's ordinary
    // answer and shows that the client still works after an error.
    EXPECT_TRUE(send_tally_request(tally, "<ENVELOPE/>"));
}

struct StatusCase {
    int status;
    std::expected<std::string, TallySdkError> result;
};

TEST_F(SendTallyRequest, StatusOutside200To299IsAnHttpError) {
    const TallyClient tally = client(config());
    // 200 and 299 are the edges of success and 300 is the first status beyond them. The body
    // appears in both outcomes, as the result itself or after the status in the error.
    const std::vector<StatusCase> cases = {
        {200, "body"},
        {201, "body"},
        {299, "body"},
        {300, std::unexpected(TallySdkError::http("HTTP 300: body"))},
        {400, std::unexpected(TallySdkError::http("HTTP 400: body"))},
        {404, std::unexpected(TallySdkError::http("HTTP 404: body"))},
        {503, std::unexpected(TallySdkError::http("HTTP 503: body"))},
    };
    for (const auto& item : cases) {
        fake_->script(FakeAnswer::text("body", item.status));
        EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"), item.result) << item.status;
    }
}

// The answer of a redirect is the answer: following it could send the request elsewhere.
TEST_F(SendTallyRequest, RedirectIsNotFollowed) {
    const TallyClient tally = client(config());
    FakeAnswer redirect = FakeAnswer::text("moved", 302);
    // The target is the double itself, so a followed redirect would show up as a second request in
    // the count below.
    redirect.headers.emplace_back("Location",
                                  "http://127.0.0.1:" + std::to_string(fake_->port()) + "/other");
    fake_->script(redirect);

    EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"),
              std::unexpected(TallySdkError::http("HTTP 302: moved")));
    EXPECT_EQ(fake_->request_count(), 1U);
}

TEST_F(SendTallyRequest, UndecodableErrorAnswerIsUnexpectedNotHttp) {
    const TallyClient tally = client(config());
    // After the mark come three bytes, which cannot be whole UTF-16 units. Decoding runs before
    // the status is judged, so the 404 never shows in the error. The literal is split because
    // "\x00a" would be read as the single byte 0A.
    fake_->script(
        FakeAnswer::raw("\xFF\xFE<\x00"
                        "a"s,
                        404));

    EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"),
              std::unexpected(TallySdkError::unexpected("Invalid UTF-16LE response from Tally")));
}

struct DecodingCase {
    const char* name;
    std::string body;
    std::expected<std::string, TallySdkError> result;
};

// A byte-order mark decides first, then the pattern of zero bytes at the start, and UTF-8 takes
// the rest. The pattern is not trusted on short answers: "<" and a zero byte look like UTF-16LE,
// but with only two or three bytes in all they are read as UTF-8.
TEST_F(SendTallyRequest, AnswerBytesAreSniffedAndDecodedInTheGatewayOrder) {
    // Returns a bare std::unexpected, which converts to the result type of the row, so failing and
    // succeeding rows can share one table.
    const auto fails = [](const char* message) {
        return std::unexpected(TallySdkError::unexpected(message));
    };
    // A mark wins over the look of the text: after FF FE the bytes 00 3C are read as U+3C00, which
    // is E3 B0 80 in UTF-8, not as "<". In the pair row, D83D and DE00 join to U+1F600. In the
    // UTF-8 errors the index is where the bad character starts, 3 after "<A>", and the byte count
    // is how much of it was still valid: E2 82 followed by "A" gives 2. Input that ends inside a
    // character is called incomplete instead.
    const std::vector<DecodingCase> cases = {
        {"empty body", "", ""},
        {"one byte is UTF-8", "A", "A"},
        {"one bad byte", "\x80", fails("invalid utf-8 sequence of 1 bytes from index 0")},
        {"one lead byte alone", "\xC3", fails("incomplete utf-8 byte sequence from index 0")},
        {"little-endian mark",
         "\xFF\xFE<\x00"
         "A\x00"s,
         "<A"},
        {"little-endian mark alone", "\xFF\xFE", ""},
        {"little-endian mark, odd count",
         "\xFF\xFE<\x00"
         "A"s,
         fails("Invalid UTF-16LE response from Tally")},
        {"little-endian mark, big-endian text", "\xFF\xFE\x00<"s, "\xE3\xB0\x80"},
        {"unmarked little-endian",
         "<\x00"
         "A\x00\xB9\x20"s,
         "<A\xE2\x82\xB9"},
        {"unmarked little-endian, odd count",
         "<\x00"
         "A\x00"
         "B"s,
         fails("Invalid UTF-16LE response from Tally")},
        {"unmarked little-endian, surrogate pair",
         "<\x00"
         "A\x00\x3D\xD8\x00\xDE"s,
         "<A\xF0\x9F\x98\x80"},
        {"unmarked little-endian, lone high surrogate",
         "<\x00"
         "A\x00\x3D\xD8"s,
         fails("invalid utf-16: lone surrogate found")},
        {"unmarked little-endian, lone low surrogate",
         "<\x00"
         "A\x00\x00\xDE"
         "B\x00"s,
         fails("invalid utf-16: lone surrogate found")},
        {"big-endian mark",
         "\xFE\xFF\x00<\x00"
         "A"s,
         "<A"},
        {"big-endian mark, odd count", "\xFE\xFF\x00<\x00"s,
         fails("Invalid UTF-16BE response from Tally")},
        {"unmarked big-endian", "\x00<\x00>"s, "<>"},
        {"unmarked big-endian, odd count", "\x00<\x00>\x00"s,
         fails("Invalid UTF-16BE response from Tally")},
        {"unmarked big-endian, lone surrogate",
         "\x00<\x00"
         "A\xD8\x3D"s,
         fails("invalid utf-16: lone surrogate found")},
        {"two bytes without a mark are UTF-8", "<\x00"s, "<\x00"s},
        {"three bytes without a mark are UTF-8",
         "<\x00"
         "A"s,
         "<\x00"
         "A"s},
        {"four zero bytes are UTF-8", "\x00\x00\x00\x00"s, "\x00\x00\x00\x00"s},
        {"UTF-8 keeps its mark as U+FEFF", "\xEF\xBB\xBF<A>", "\xEF\xBB\xBF<A>"},
        {"UTF-8 with other scripts", "<A>\xE2\x82\xB9</A>", "<A>\xE2\x82\xB9</A>"},
        {"UTF-8, broken third byte",
         "<A>\xE2\x82"
         "A",
         fails("invalid utf-8 sequence of 2 bytes from index 3")},
        {"UTF-8, broken fourth byte",
         "<A>\xF0\x9F\x98"
         "A",
         fails("invalid utf-8 sequence of 3 bytes from index 3")},
        {"UTF-8, encoded surrogate", "<A>\xED\xA0\x80",
         fails("invalid utf-8 sequence of 1 bytes from index 3")},
        {"UTF-8, ends inside a character", "<A>\xF0\x9F\x98",
         fails("incomplete utf-8 byte sequence from index 3")},
    };
    const TallyClient tally = client(config());
    for (const auto& item : cases) {
        // The raw form sends these bytes as they are, so the double's own encoding cannot hide a
        // decoding mistake.
        fake_->script(FakeAnswer::raw(item.body));
        EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"), item.result) << item.name;
    }
}

// `text` is what the client should return, which is not the sent text in every row.
struct EncodingCase {
    fakes::AnswerEncoding encoding;
    std::string text;
};

TEST_F(SendTallyRequest, EveryAnswerEncodingReadsBackAsTheSameText) {
    // Mixes characters of one to four UTF-8 bytes. The emoji needs a surrogate pair in UTF-16, so
    // a conversion that handles single units only would fail here.
    const std::string text = "<ENVELOPE><NAME>Śrī Gaṇeśa Traders ₹ 😀</NAME></ENVELOPE>";
    // The UTF-16 marks are dropped in decoding, but the UTF-8 one stays in the text as EF BB BF,
    // so only the last row expects something in front.
    const std::vector<EncodingCase> cases = {
        {fakes::AnswerEncoding::Utf16Le, text},
        {fakes::AnswerEncoding::Utf16LeWithMark, text},
        {fakes::AnswerEncoding::Utf16Be, text},
        {fakes::AnswerEncoding::Utf16BeWithMark, text},
        {fakes::AnswerEncoding::Utf8, text},
        {fakes::AnswerEncoding::Utf8WithMark, "\xEF\xBB\xBF" + text},
    };
    const TallyClient tally = client(config());
    for (const auto& item : cases) {
        fake_->script(FakeAnswer::text(text, 200, item.encoding));
        EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"), item.text)
            << static_cast<int>(item.encoding);
    }
}

// Once the request may have reached TallyPrime nothing is tried again: a repeated Import
// Data request could post the same voucher twice.
TEST_F(SendTallyRequest, AnswerLateOrBrokenAfterSendingIsNotRetried) {
    // The kind tells how far the exchange got: Connection if no part of an answer came, Http once
    // an answer had begun and then broke off.
    struct Case {
        const char* name;
        FakeAnswer answer;
        TallySdkErrorKind kind;
    };
    FakeAnswer late = FakeAnswer::text("<ENVELOPE/>");
    // Well beyond the one-second time-out set below, so the client gives up first even on a slow
    // machine.
    late.delay = milliseconds(2500);
    const std::vector<Case> cases = {
        {"answer later than the time-out", late, TallySdkErrorKind::Connection},
        {"closed without an answer", FakeAnswer::broken(AnswerBreakage::CloseWithoutAnswer),
         TallySdkErrorKind::Connection},
        {"closed in the middle of the headers", FakeAnswer::broken(AnswerBreakage::CloseInHeaders),
         TallySdkErrorKind::Http},
        {"body shorter than its Content-Length", FakeAnswer::broken(AnswerBreakage::ShortBody),
         TallySdkErrorKind::Http},
    };
    TallyClientConfig settings = config();
    settings.timeout_secs = 1;
    const TallyClient tally = client(settings);
    for (const auto& item : cases) {
        // Resets the count, so the single request expected below belongs to this row alone.
        fake_->clear_requests();
        fake_->script(item.answer);

        const auto result = send_tally_request(tally, "<ENVELOPE/>");

        ASSERT_FALSE(result) << item.name;
        EXPECT_EQ(result.error().kind, item.kind)
            << item.name << ": " << describe_tally_error(result.error());
        EXPECT_EQ(fake_->request_count(), 1U) << item.name;
        // A failure that may be retried records a pause even when one attempt is allowed, as the
        // refused cases show. An empty list therefore means that the client gave up at once.
        EXPECT_TRUE(pauses_.empty()) << item.name;
    }
}

TEST_F(SendTallyRequest, ProxySettingsOfTheEnvironmentAreIgnored) {
    // Nothing listens at the proxy address, so a client that used it could not get an answer.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    const EnvironmentGuard lower("http_proxy", proxy);
    const EnvironmentGuard upper("HTTP_PROXY", proxy);
    const EnvironmentGuard all("ALL_PROXY", proxy);
    const EnvironmentGuard all_lower("all_proxy", proxy);
    // Replaced as well, so that the machine's own list of exempt hosts cannot decide the outcome.
    const EnvironmentGuard no_proxy("no_proxy", "");
    // Built after the guards, so the variables are in place both when the client is made and when
    // it sends.
    const TallyClient tally = client(config());

    // This is what the double answers when nothing was scripted.
    EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"), "<ENVELOPE></ENVELOPE>");
    EXPECT_EQ(fake_->request_count(), 1U);
}

// In the two `sent_` fields no value means that the header is absent, while an empty string means
// that it is sent without content.
struct AccountCase {
    const char* name;
    std::optional<std::string> account;
    std::optional<std::string> password;
    std::optional<std::string> sent_account;
    std::optional<std::string> sent_password;
};

TEST_F(SendTallyRequest, AccountHeadersGoOutOnlyAsAPairAndOnlyWithSafeValues) {
    // Whether the headers go out depends on both values being present, not on what they contain. A
    // value with a forbidden control character is emptied as a whole, not cut at that character,
    // and both headers are still sent: "Bo\noks" gives an empty account beside the password "pw".
    const std::vector<AccountCase> cases = {
        {"both present", "Books", "pw", "Books", "pw"},
        {"account without password", "Books", std::nullopt, std::nullopt, std::nullopt},
        {"password without account", std::nullopt, "pw", std::nullopt, std::nullopt},
        {"line feed empties the account", "Bo\noks", "pw", "", "pw"},
        {"delete character empties the password", "Books", "p\x7Fw", "Books", ""},
        {"header injection is emptied", "Books\r\nX-Injected: 1", "pw", "", "pw"},
        {"tab is allowed", "Bo\toks", "pw", "Bo\toks", "pw"},
        {"bytes above 0x7F are allowed", "\xC5\x9Ar\xC4\xAB", "pw", "\xC5\x9Ar\xC4\xAB", "pw"},
        {"empty values stay empty", "", "", "", ""},
    };
    for (const auto& item : cases) {
        fake_->clear_requests();
        TallyClientConfig settings = config();
        settings.tally_account = item.account;
        settings.tally_password = item.password;
        // The credentials belong to the configuration, so each row needs a client of its own.
        const TallyClient tally = client(settings);

        ASSERT_TRUE(send_tally_request(tally, "<ENVELOPE/>")) << item.name;

        const auto requests = fake_->requests();
        ASSERT_EQ(requests.size(), 1U) << item.name;
        const auto& request = requests[0];
        EXPECT_EQ(request.header("X-Tally-Account"), item.sent_account) << item.name;
        EXPECT_EQ(request.header("X-Tally-Password"), item.sent_password) << item.name;
        // If the CR LF in the account value got through, the rest of it would arrive as a header
        // of this name.
        EXPECT_EQ(request.header_count("X-Injected"), 0U) << item.name;
    }
}

TEST_F(SendTallyRequest, ReachesTheDoubleOverIpv6) {
    // IPv6 may be missing on the machine, which says nothing about the client, so the test is
    // skipped and not failed.
    if (!fake_->listens_on_ipv6()) {
        GTEST_SKIP() << "no ::1 on this machine";
    }
    TallyClientConfig settings = config();
    // The brackets are needed in a URL: without them the colons of the address could not be told
    // from the one before the port.
    settings.host = "[::1]";
    const TallyClient tally = client(settings);

    EXPECT_EQ(send_tally_request(tally, "<ENVELOPE/>"), "<ENVELOPE></ENVELOPE>");
    EXPECT_EQ(fake_->request_count(), 1U);
}

TEST(NewTallyClient, KeepsItsConfigurationAddressAndCompany) {
    TallyClientConfig settings = default_tally_client_config();
    settings.current_company = "Acme Traders";
    auto built = new_tally_client(settings);
    ASSERT_TRUE(built);

    EXPECT_EQ(built->config(), settings);
    // Put together from the default host and port, which the settings above leave alone.
    EXPECT_EQ(built->base_url(), "http://localhost:9000");
    // The cache starts with the configured company, and `store_company` replaces it later.
    EXPECT_EQ(built->cached_company(), "Acme Traders");
    built->store_company("Beta Ltd");
    EXPECT_EQ(built->cached_company(), "Beta Ltd");
    // With no company configured the cache has no value at all, which is not the same as an empty
    // name.
    EXPECT_EQ(new_tally_client(default_tally_client_config())->cached_company(), std::nullopt);
}

}  // namespace
}  // namespace zorvane::tally_client
