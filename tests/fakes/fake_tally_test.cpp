// The gateway double on its own, spoken to over plain sockets.
#include "tests/fakes/fake_tally.h"

#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane::fakes {
namespace {

using namespace std::string_literals;

// Sends the bytes to the port on the loopback address of the family and reads until the
// double closes the connection.
std::string exchange(int family, std::uint16_t port, const std::string& bytes) {
    // Failure is not reported on its own. If connect fails or the send falls short, received stays
    // empty, which is also what a test sees when the double closes without answering.
    const int socket = ::socket(family, SOCK_STREAM, 0);
    int connected = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::string received;
    // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising SIGPIPE,
    // which would end the test process.
    if (connected == 0 && ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(bytes.size())) {
        char buffer[65536];
        // recv gives 0 once the peer has closed and -1 on an error, and either ends the loop. No
        // length is parsed, so a connection held open would block here.
        for (ssize_t count; (count = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(socket);
    return received;
}

// Each extra header must bring its own line break, because the blank line that ends the headers
// follows directly. The length is taken from the string's size, so NUL bytes in a body count too.
std::string post(const std::string& body, const std::string& extra_headers = "") {
    return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra_headers + "\r\n" + body;
}

std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class FakeTallyTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so tests can use fake_ without
    // checking it. Each test starts its own double and asks it for the port.
    void SetUp() override {
        auto started = FakeTally::start();
        ASSERT_TRUE(started) << started.error();
        fake_ = std::move(*started);
    }
    std::unique_ptr<FakeTally> fake_;
};

TEST_F(FakeTallyTest, RecordsEveryRequestWithItsDecodedText) {
    // The rupee sign lies outside ASCII, so comparing the decoded text below also covers a
    // character that takes three bytes in UTF-8 and two in UTF-16.
    const std::string body = encode_answer_text("<ENVELOPE>₹</ENVELOPE>", AnswerEncoding::Utf16Le);
    const auto before = std::chrono::system_clock::now();

    const std::string answer =
        exchange(AF_INET, fake_->port(), post(body, "X-Tally-Account:\r\nX-Two: a\tb \r\n"));

    EXPECT_EQ(answer.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_EQ(request.start_line, "POST / HTTP/1.1");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(request.text, "<ENVELOPE>₹</ENVELOPE>");
    // A header sent without a value reads as an empty string, and the lower-case name still finds
    // it. In X-Two the outer spaces are dropped and the inner tab stays.
    EXPECT_EQ(request.header("x-tally-account"), "");
    EXPECT_EQ(request.header("X-Two"), "a\tb");
    EXPECT_EQ(request.header_count("Host"), 1U);
    EXPECT_GE(request.arrived_at, before);
}

TEST_F(FakeTallyTest, RequestTextIsAbsentWhenTheBodyIsNotUtf16) {
    // An odd number of bytes, a lone high surrogate (D800) and a low surrogate with no high one
    // before it (DC00, then "a"). The s suffix keeps the NUL bytes, and the last literal is split
    // so that the "a" is not read as part of the hex escape.
    for (const std::string& body : {"abc"s, "\x00\xD8"s,
                                    "\x00\xDC"
                                    "a\x00"s}) {
        fake_->clear_requests();
        exchange(AF_INET, fake_->port(), post(body));
        const auto requests = fake_->requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].text, std::nullopt);
    }
}

TEST_F(FakeTallyTest, ScriptComesFirstThenTheResponderThenTheDefault) {
    fake_->set_responder([](const RecordedRequest& request) -> std::optional<FakeAnswer> {
        if (request.element_text("TALLYREQUEST") == "Export") {
            return FakeAnswer::text("report " + request.element_text("ID").value_or("?"), 200,
                                    AnswerEncoding::Utf8);
        }
        // Returning nothing hands the request on to the default answer.
        return std::nullopt;
    });
    fake_->set_default_answer(FakeAnswer::text("default", 200, AnswerEncoding::Utf8));
    fake_->script(FakeAnswer::text("scripted", 200, AnswerEncoding::Utf8));
    const std::string export_request = encode_answer_text(
        "<ENVELOPE><HEADER><TALLYREQUEST>Export</TALLYREQUEST><ID>Trial Balance</ID>"
        "</HEADER></ENVELOPE>",
        AnswerEncoding::Utf16Le);

    EXPECT_EQ(body_of(exchange(AF_INET, fake_->port(), post(export_request))), "scripted");
    // The script was used up by the first request, so the same bytes now reach the responder. The
    // last request decodes to a bare "a" with no TALLYREQUEST, so it falls through to the default.
    EXPECT_EQ(body_of(exchange(AF_INET, fake_->port(), post(export_request))),
              "report Trial Balance");
    EXPECT_EQ(body_of(exchange(AF_INET, fake_->port(), post("a\x00"s))), "default");
}

TEST_F(FakeTallyTest, GeneratedBodyRepeatsItsPatternToTheExactSize) {
    FakeAnswer answer = FakeAnswer::raw("abc");
    // 3 MiB is 3145728, a multiple of three, so the one extra byte starts a new "abc" and the body
    // ends in "abca".
    answer.generated_size = 3 * 1024 * 1024 + 1;
    fake_->script(answer);

    const std::string body = body_of(exchange(AF_INET, fake_->port(), post("")));

    ASSERT_EQ(body.size(), 3U * 1024 * 1024 + 1);
    EXPECT_EQ(body.substr(0, 6), "abcabc");
    EXPECT_EQ(body.substr(body.size() - 4), "abca");
}

TEST_F(FakeTallyTest, BrokenAnswersAreCutWhereAsked) {
    fake_->script(FakeAnswer::broken(AnswerBreakage::CloseWithoutAnswer));
    EXPECT_EQ(exchange(AF_INET, fake_->port(), post("")), "");

    fake_->script(FakeAnswer::broken(AnswerBreakage::CloseInHeaders));
    const std::string in_headers = exchange(AF_INET, fake_->port(), post(""));
    // The status line arrives, but the connection closes before the blank line that would end the
    // headers.
    EXPECT_EQ(in_headers.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(in_headers.substr(0, 15), "HTTP/1.1 200 OK");

    FakeAnswer short_body = FakeAnswer::raw("12345");
    short_body.breakage = AnswerBreakage::ShortBody;
    fake_->script(short_body);
    const std::string cut = exchange(AF_INET, fake_->port(), post(""));
    // The header promises 105 bytes while only the 5 of the body come, so a client that trusts the
    // length is left 100 short.
    EXPECT_NE(cut.find("Content-Length: 105\r\n"), std::string::npos);
    EXPECT_EQ(body_of(cut), "12345");
}

TEST_F(FakeTallyTest, AnswersOnIpv6LoopbackAtTheSamePort) {
    if (!fake_->listens_on_ipv6()) {
        GTEST_SKIP() << "no ::1 on this machine";
    }
    EXPECT_EQ(exchange(AF_INET6, fake_->port(), post("")).substr(0, 12), "HTTP/1.1 200");
    // The request made over ::1 lands in the same record as those made over 127.0.0.1.
    EXPECT_EQ(fake_->request_count(), 1U);
}

// A delayed answer must not keep stop() waiting for the delay.
TEST_F(FakeTallyTest, StopCutsAPendingDelayedAnswer) {
    FakeAnswer slow = FakeAnswer::text("late");
    slow.delay = std::chrono::hours(1);
    fake_->script(slow);
    std::thread client([port = fake_->port()] { exchange(AF_INET, port, post("")); });
    // Stop only once the request is recorded; otherwise stop() could run before the client had an
    // answer pending.
    while (fake_->request_count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    fake_->stop();
    // The client returns from its read only when its connection ends, so this join would hang for
    // the hour if stop() left the connection open.
    client.join();
    EXPECT_EQ(fake_->request_count(), 1U);
}

}  // namespace
}  // namespace zorvane::fakes
