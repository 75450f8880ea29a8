#include "src/tally/capture_relay.h"

#include <future>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "src/tally/relay_message.h"
#include "tests/src/tally/relay_test_upstream.h"
#include "tests/support/closed_port.h"
#include "tests/support/loopback_connection.h"

namespace zorvane::tally {
namespace {

using namespace std::chrono_literals;
using testing::exchange_raw;
using testing::RawUpstream;

const std::string utf16_request("<\0E\0>\0", 6);  // "<E>" as UTF-16LE

std::string request_bytes(const CaptureRelay& relay, const std::string& extra_headers,
                          const std::string& body) {
    return "POST / HTTP/1.1\r\nX-Zorvane-Relay: " + relay.key() + "\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string answer_bytes(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string body_of(const std::string& raw) {
    return raw.substr(raw.find("\r\n\r\n") + 4);
}

TEST(CaptureRelay, ForwardsWithTheTargetAsHostAndRecordsBothTexts) {
    RawUpstream upstream([](const std::string&) {
        return answer_bytes(std::string("\xFF\xFE<\0O\0K\0/\0>\0", 12));
    });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    const auto target = "127.0.0.1:" + std::to_string(upstream.port());
    relay->arm(target, 5s);

    const auto answer = exchange_raw(
        relay->port(), request_bytes(*relay, "host: a\r\nHOST: b\r\nX-Other: 1\r\n", utf16_request));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_EQ(body_of(answer), std::string("\xFF\xFE<\0O\0K\0/\0>\0", 12));

    const auto forwarded = upstream.requests().at(0);
    EXPECT_TRUE(forwarded.starts_with("POST / HTTP/1.1\r\nHost: " + target +
                                      "\r\nX-Other: 1\r\nContent-Length: 6\r\n\r\n"))
        << forwarded;
    const auto exchanges = relay->take_exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].request_text, "<E>");
    EXPECT_EQ(exchanges[0].answer_text, "<OK/>");
    EXPECT_EQ(exchanges[0].answer_bytes, 12u);
    EXPECT_TRUE(relay->take_exchanges().empty());
}

TEST(CaptureRelay, AnswersTheRelayErrorsWithA502AndRecordsNothing) {
    RawUpstream silent([](const std::string&) { return std::string(); });
    RawUpstream cut_short([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    });
    const auto closed_port = zorvane::testing::closed_loopback_port();

    struct Case {
        std::optional<std::string> target;
        std::string body_start;
    };
    const Case cases[] = {
        {std::nullopt, "Tally relay: no call is waiting for this request"},
        {"127.0.0.1:" + std::to_string(silent.port()),
         "Tally relay: Tally closed the connection with no answer"},
        {"127.0.0.1:" + std::to_string(closed_port), "Tally relay: Connection refused"},
        {"127.0.0.1:" + std::to_string(cut_short.port()),
         "Tally relay: failed to fill whole buffer"},
        {"no-such-host.invalid:9000", "Tally relay: "},
    };
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    for (const auto& [target, body_start] : cases) {
        if (target) {
            relay->arm(*target, 2s);
        }
        const auto answer = exchange_raw(relay->port(), request_bytes(*relay, "", "x"));
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\n"))
            << answer;
        EXPECT_TRUE(body_of(answer).starts_with(body_start)) << body_of(answer);
        EXPECT_TRUE(relay->take_exchanges().empty());
    }
}

TEST(CaptureRelay, TwoRequestsOnOneConnectionGiveTwoExchangesInOrder) {
    RawUpstream upstream(
        [](const std::string& request) { return answer_bytes("re:" + body_of(request)); });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    relay->arm("127.0.0.1:" + std::to_string(upstream.port()), 5s);
    const auto answers =
        exchange_raw(relay->port(), request_bytes(*relay, "", "one") + request_bytes(*relay, "", "two"), 2);
    EXPECT_NE(answers.find("re:one"), std::string::npos);
    EXPECT_NE(answers.find("re:two"), std::string::npos);
    const auto exchanges = relay->take_exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].answer_text, "re:one");
    EXPECT_EQ(exchanges[1].answer_text, "re:two");
}

TEST(CaptureRelay, ArmingAgainDropsTheEarlierCallsExchanges) {
    RawUpstream upstream([](const std::string&) { return answer_bytes("ok"); });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    const auto target = "127.0.0.1:" + std::to_string(upstream.port());
    relay->arm(target, 5s);
    (void)exchange_raw(relay->port(), request_bytes(*relay, "", "first"));
    relay->arm(target, 5s);
    (void)exchange_raw(relay->port(), request_bytes(*relay, "", "second"));
    const auto exchanges = relay->take_exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].request_text, "second");
}

TEST(CaptureRelay, AnAnswerArrivingAfterItsCallGaveUpIsRecordedNowhere) {
    std::promise<void> release_answer;
    auto answer_released = release_answer.get_future().share();
    RawUpstream slow([answer_released](const std::string&) {
        answer_released.wait();
        return answer_bytes("late");
    });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    const auto target = "127.0.0.1:" + std::to_string(slow.port());
    relay->arm(target, 5s);
    auto late = std::async(std::launch::async,
                           [&] { return exchange_raw(relay->port(), request_bytes(*relay, "", "x")); });
    while (slow.requests().empty()) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(relay->take_exchanges().empty());  // the call gives up
    relay->arm(target, 5s);                        // and the next call is armed
    release_answer.set_value();
    EXPECT_EQ(body_of(late.get()), "late");  // the client still gets its answer
    EXPECT_TRUE(relay->take_exchanges().empty());
}

TEST(CaptureRelay, ReachesAnIpv4OnlyPeerThroughLocalhost) {
    RawUpstream upstream([](const std::string&) { return answer_bytes("v4"); });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    relay->arm("localhost:" + std::to_string(upstream.port()), 5s);
    const auto answer = exchange_raw(relay->port(), request_bytes(*relay, "", "x"));
    EXPECT_EQ(body_of(answer), "v4") << answer;
    EXPECT_EQ(relay->take_exchanges().size(), 1u);
}

// What a local program without the key, or with a body too large, or with no call armed,
// gets: an answer at once, from the head alone (the announced body is never sent), and the
// connection closed; nothing reaches TallyPrime.
TEST(CaptureRelay, RefusesFromTheHeadAloneAndCloses) {
    RawUpstream upstream([](const std::string&) { return answer_bytes("ok"); });
    auto relay = CaptureRelay::start();
    ASSERT_TRUE(relay);
    const auto head = [&](const std::string& key_line, std::uint64_t length) {
        return "POST / HTTP/1.1\r\n" + key_line + "Content-Length: " + std::to_string(length) +
               "\r\n\r\n";
    };
    const auto key_line = "x-zorvane-relay: " + relay->key() + "\r\n";
    const auto wrong_key = "X-Zorvane-Relay: " + std::string(relay->key().size(), '0') + "\r\n";
    struct Case {
        std::string what;
        std::string request;
        bool armed;
        std::string answer_start;
    };
    const Case cases[] = {
        {"no key", head("", 1'500'000'000), true, "HTTP/1.1 403 Forbidden\r\n"},
        {"a wrong key", head(wrong_key, 10), true, "HTTP/1.1 403 Forbidden\r\n"},
        {"a body over 32 MiB", head(key_line, 32 * 1024 * 1024 + 1), true,
         "HTTP/1.1 413 Payload Too Large\r\n"},
        {"nothing armed", head(key_line, 1000), false, "HTTP/1.1 502 Bad Gateway\r\n"},
    };
    for (const auto& [what, request, armed, answer_start] : cases) {
        if (armed) {
            relay->arm("127.0.0.1:" + std::to_string(upstream.port()), 5s);
        } else {
            (void)relay->take_exchanges();
        }
        zorvane::testing::LoopbackConnection connection(relay->port());
        ASSERT_TRUE(connection.send(request)) << what;
        const auto answer = connection.receive();
        EXPECT_TRUE(answer.starts_with(answer_start)) << what << ": " << answer;
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << what;
        EXPECT_TRUE(connection.drain().closed) << what;
    }
    EXPECT_TRUE(upstream.requests().empty());
    EXPECT_TRUE(relay->take_exchanges().empty());
}

// Connections that send nothing are closed once the head's time has passed, and past the
// cap a new connection closes the oldest idle one; a keyed request still gets through.
TEST(CaptureRelay, IdleConnectionsAreClosedAndCapped) {
    RawUpstream upstream([](const std::string&) { return answer_bytes("through"); });
    {
        auto relay = CaptureRelay::start(RelayLimits{.head_deadline = 400ms, .idle = 200ms});
        ASSERT_TRUE(relay);
        zorvane::testing::LoopbackConnection silent(relay->port());
        zorvane::testing::LoopbackConnection dripping(relay->port());
        ASSERT_TRUE(dripping.send("POST / HTTP/1.1\r\n"));
        EXPECT_TRUE(silent.drain(30s).closed);
        EXPECT_TRUE(dripping.drain(30s).closed);
    }
    // Limits long enough that only the cap can close a connection here.
    auto relay = CaptureRelay::start(
        RelayLimits{.head_deadline = 60s, .idle = 60s, .most_connections = 3});
    ASSERT_TRUE(relay);
    relay->arm("127.0.0.1:" + std::to_string(upstream.port()), 5s);
    std::vector<std::unique_ptr<zorvane::testing::LoopbackConnection>> idle;
    for (int count = 0; count < 3; ++count) {
        idle.push_back(std::make_unique<zorvane::testing::LoopbackConnection>(relay->port()));
    }
    const auto answer = exchange_raw(relay->port(), request_bytes(*relay, "", "x"));
    EXPECT_EQ(body_of(answer), "through") << answer;
    EXPECT_TRUE(idle.front()->drain(30s).closed);
    EXPECT_EQ(relay->take_exchanges().size(), 1u);
}

TEST(ProcessRelay, StartsOnceAndKeepsItsPort) {
    const auto first = start_tally_relay();
    const auto second = start_tally_relay();
    ASSERT_TRUE(first.available);
    EXPECT_EQ(first.port, second.port);
    EXPECT_TRUE(take_relay_exchanges().empty());
}

// Reads one message from `bytes` through a socket pair.
std::expected<RelayRead, std::string> read_from(const std::string& bytes) {
    int sockets[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets);
    ::send(sockets[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(sockets[1], SHUT_WR);
    BufferedSocketReader reader(sockets[0]);
    auto read = read_relay_request(reader);
    ::close(sockets[0]);
    ::close(sockets[1]);
    return read;
}

TEST(ReadRelayRequest, ContentLengthForms) {
    struct Case {
        std::string field;
        std::string body;
    };
    const Case cases[] = {
        {"Content-Length: +12", "abcdefghijkl"},
        {"content-LENGTH:12", "abcdefghijkl"},
        {"Content-Length: -1", ""},
        {"Content-Length: 12a", ""},
        {"Content-Length: 0", ""},
        {"X-None: 1", ""},
    };
    for (const auto& [field, body] : cases) {
        const auto read = read_from("POST / HTTP/1.1\r\n" + field + "\r\n\r\nabcdefghijklmnop");
        ASSERT_TRUE(read.has_value()) << field;
        EXPECT_EQ(read->message.body, body) << field;
    }
}

TEST(ReadRelayRequest, LinesEndingsColonlessLinesAndBrokenStreams) {
    const auto read =
        read_from("POST / HTTP/1.1\nA :  b c \nno colon here\r\nContent-Length: 2\n\nxy");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->message.start_line, "POST / HTTP/1.1");
    ASSERT_EQ(read->message.headers.size(), 2u);
    EXPECT_EQ(read->message.headers[0], (std::pair<std::string, std::string>{"A", "b c"}));
    EXPECT_EQ(read->message.body, "xy");

    EXPECT_TRUE(read_from("")->end_of_stream);
    EXPECT_TRUE(read_from("HTTP/1.1 200 OK\r\nA: b\r\n")->end_of_stream);
    EXPECT_EQ(read_from("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab").error(),
              "failed to fill whole buffer");
    EXPECT_EQ(read_from("POST /\xFF HTTP/1.1\r\n\r\n").error(),
              "stream did not contain valid UTF-8");
}

TEST(FormatRelayMessage, WritesOneContentLengthOfItsOwn) {
    const RelayMessage message{"HTTP/1.1 200 OK", {{"Content-Length", "99"}, {"A", "b"}}, "body"};
    EXPECT_EQ(format_relay_message(message),
              "HTTP/1.1 200 OK\r\nA: b\r\nContent-Length: 4\r\n\r\n");
}

TEST(DecodeRelayText, ReadsUtf16LeMarkedOrNotAndUtf8Leniently) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {std::string("h\0i\0", 4), "hi"},
        {std::string("h\0i\0!", 5), "hi"},                   // a last odd byte is dropped
        {std::string("\xFF\xFE\x00\xD8x\0", 6), "\uFFFDx"},  // lone high surrogate
        {"abc", "abc"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {std::string("\xFF\xFE", 2), ""},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(decode_relay_text(bytes), text);
    }
}

}  // namespace
}  // namespace zorvane::tally
