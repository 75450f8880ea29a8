/*
 * Checks how one call to TallyPrime is run, timed, captured and logged. Most tests hand
 * run_tally_request a small callable and a gateway from the harness, then read the recorded entry,
 * the last log line or the state of the queue. Where real bytes matter, a scripted upstream
 * answers through the capture relay; where only timing or error kinds matter, the relay is
 * switched off and the callable returns its result without using the client. The last tests call
 * the helpers behind the entry directly: its serialisation, the reading of tags and errors, and
 * the building of the client configuration.
 */
#include "src/tally/request_runner.h"

#include <gtest/gtest.h>

#include "tally_client/client/utf16_codec.h"
#include "tests/src/tally/gateway_harness.h"
#include "tests/src/tally/relay_test_upstream.h"
#include "tests/support/closed_port.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::tally {
namespace {

using namespace std::chrono_literals;
using tally_client::TallyClient;
using tally_client::TallySdkError;
using testing::RawUpstream;

// Content-Length counts bytes, so a UTF-16 body must be encoded before it is passed in. Some tests
// pass plain single-byte text under the same utf-16 header.
std::string http_answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml;charset=utf-16\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Makes the callable that run_tally_request expects. It owns its copy of the request, so it may
// outlive the argument it was built from.
auto send(std::string request) {
    return [request = std::move(request)](const TallyClient& client) {
        return tally_client::send_tally_request(client, request);
    };
}

// The company is written with an escaped ampersand, so the test can tell whether the log keeps the
// request's spelling or decodes it.
const std::string group_request =
    "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
    "TYPE>"
    "<ID>List of "
    "Groups</ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>A&amp;B</SVCURRENTCOMPANY>"
    "</STATICVARIABLES></DESC></BODY></ENVELOPE>";

TEST(RequestRunner, CapturesTheExchangeAndClassifiesALineErrorWithoutFailingTheCall) {
    Harness harness;
    const std::string answer = "<ENVELOPE><LINEERROR>Could not find Company</LINEERROR></ENVELOPE>";
    // Kept apart from the plain text because the entry uses both: the byte count is that of the
    // encoded answer, the excerpt is the decoded text.
    const auto answer_utf16 = tally_client::encode_utf16le(answer);
    RawUpstream tally([&](const std::string&) { return http_answer(answer_utf16); });
    const auto gateway = harness.gateway(tally.port());

    const auto result =
        run_tally_request(gateway, "get_groups", send(group_request), harness.runtime);
    // The call succeeds although the answer holds a LINEERROR; the error shows only in the
    // recorded outcome and the log level.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, answer);

    ASSERT_EQ(harness.entries.size(), 1u);
    const auto& entry = harness.entries[0];
    // The operation comes from the gateway, while the call name is the argument given to
    // run_tally_request.
    EXPECT_EQ(entry.operation, "fetch_groups");
    EXPECT_EQ(entry.call, "get_groups");
    EXPECT_EQ(entry.company, "A&amp;B");  // taken from the request as it stands
    EXPECT_EQ(entry.target, "127.0.0.1:" + std::to_string(tally.port()));
    // Built from the TALLYREQUEST, TYPE and ID texts, joined with spaces.
    EXPECT_EQ(entry.request_kind, "Export Collection List of Groups");
    EXPECT_EQ(entry.request_xml, group_request);
    EXPECT_FALSE(entry.request_xml_truncated);
    EXPECT_EQ(entry.outcome, "tally_error");
    EXPECT_EQ(entry.error, "Could not find Company");
    EXPECT_EQ(entry.response_bytes, static_cast<std::int64_t>(answer_utf16.size()));
    EXPECT_EQ(entry.response_excerpt, answer);
    EXPECT_EQ(entry.ahead, 0u);
    EXPECT_EQ(entry.timeout_ms, 30000);
    EXPECT_EQ(entry.cooldown_ms, 0);
    EXPECT_EQ(entry.queued_at_ms, harness.wall_ms);
    // 36 characters is the length of a UUID written with hyphens.
    EXPECT_EQ(entry.id.size(), 36u);

    const auto line = harness.last_log_line();
    EXPECT_EQ(line["level"], "warn");
    EXPECT_EQ(line["source"], "tally");
    EXPECT_EQ(line["message"], "fetch_groups get_groups");
    // The log line carries only the gateway's own company, which is not set here. The entry falls
    // back to the one named in the request, so the two differ.
    EXPECT_TRUE(line["data"]["company"].is_null());
    EXPECT_EQ(line["data"]["kind"], "Export Collection List of Groups");
    EXPECT_EQ(line["data"]["outcome"], "tally_error");
}

TEST(RequestRunner, JoinsTheRequestsAndAnswersOfOneCall) {
    Harness harness;
    int answered = 0;
    RawUpstream tally([&](const std::string&) {
        // Counted in the script, which the upstream runs for one request at a time, so the first
        // request gets the first body and the later one the error.
        ++answered;
        const std::string body =
            answered == 1 ? "<A>first</A>" : "<A><LINEERROR>second</LINEERROR></A>";
        return http_answer(tally_client::encode_utf16le(body));
    });
    const auto gateway = harness.gateway(tally.port(), "  Acme ");
    // One call that sends two requests. Both run within a single turn and must end up in a single
    // entry, with a marker comment between the texts.
    const auto two_requests = [](const TallyClient& client) -> std::expected<int, TallySdkError> {
        if (auto first = tally_client::send_tally_request(client, "<ID>one</ID>"); !first) {
            return std::unexpected(first.error());
        }
        if (auto second = tally_client::send_tally_request(client, "<ID>two</ID>"); !second) {
            return std::unexpected(second.error());
        }
        return 2;
    };
    ASSERT_EQ(run_tally_request(gateway, "create_voucher", two_requests, harness.runtime), 2);
    const auto& entry = harness.entries.at(0);
    // The gateway's company is recorded with its spaces, not trimmed.
    EXPECT_EQ(entry.company, "  Acme ");
    // The first request alone gives the kind; the second ID adds nothing to it.
    EXPECT_EQ(entry.request_kind, "one");
    EXPECT_EQ(entry.request_xml,
              "<ID>one</ID>\n\n<!-- next request of the same call -->\n\n<ID>two</ID>");
    EXPECT_EQ(entry.response_excerpt,
              "<A>first</A>\n\n<!-- answer to the next request of the same call "
              "-->\n\n<A><LINEERROR>second</LINEERROR></A>");
    // The two answers are 12 and 36 characters long, and each character takes two bytes in UTF-16:
    // 24 + 72 = 96. The marker placed between them in the excerpt is not counted.
    EXPECT_EQ(entry.response_bytes, 2 * 12 + 2 * 36);
    // An error in a later answer marks the whole call, even though the first answer was fine.
    EXPECT_EQ(entry.outcome, "tally_error");
    EXPECT_EQ(entry.error, "second");
    EXPECT_EQ(harness.last_log_line()["data"]["company"], "  Acme ");
}

TEST(RequestRunner, TimeOutIsAFailureWithinOneSecondOfTheLimit) {
    // `took` is how far the callable moves the clock, and `cooldown` whether the next turn must
    // wait because of this call.
    struct Case {
        std::chrono::milliseconds took;
        bool fails;
        std::chrono::seconds timeout;
        std::string outcome;
        bool cooldown;
    };
    // A failure counts as a time-out from one second before the limit: with 30 s, 29000 ms is a
    // time-out and 28900 ms a plain failure; with 10 s the border lies between 8999 and 9000 ms. A
    // success stays ok even past the limit, as at 31000 ms.
    const Case cases[] = {
        {29000ms, true, 30s, "timeout", true}, {29200ms, true, 30s, "timeout", true},
        {28900ms, true, 30s, "failed", false}, {2000ms, true, 30s, "failed", false},
        {31000ms, false, 30s, "ok", false},    {9000ms, true, 10s, "timeout", true},
        {8999ms, true, 10s, "failed", false},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so that a cool-down started by one case cannot reach the
        // next.
        Harness harness;
        harness.relay_available = false;
        const auto gateway = harness.gateway(1, std::nullopt, c.timeout);
        const auto slow = [&](const TallyClient&) -> std::expected<int, TallySdkError> {
            // Moving the harness clock stands for the time the call took, so no case really waits.
            harness.clock.advance(c.took);
            if (c.fails) {
                return std::unexpected(TallySdkError::connection("Operation timed out"));
            }
            return 1;
        };
        (void)run_tally_request(gateway, "get_groups", slow, harness.runtime);
        const auto& entry = harness.entries.at(0);
        EXPECT_EQ(entry.outcome, c.outcome) << c.took.count();
        EXPECT_EQ(entry.duration_ms, c.took.count());
        if (c.fails) {
            EXPECT_EQ(entry.error, "Connection error: Operation timed out");
        }
        // Taking the next turn shows whether the call left a cool-down behind: only the time-outs
        // do. The turn belongs to the test now, so it has to be released as well.
        const auto next = harness.queue.wait_turn();
        EXPECT_EQ(next.cooldown_waited > 0s, c.cooldown) << c.took.count();
        harness.queue.release_turn(false);
    }
}

TEST(RequestRunner, WithoutTheRelayNothingIsCapturedAndTallyErrorCannotOccur) {
    Harness harness;
    harness.relay_available = false;
    // The same kind of answer is a TallyPrime error when the relay is in use. Without it the
    // runner does not see the answer's text, so the outcome stays ok.
    RawUpstream tally([](const std::string&) { return http_answer("<STATUS>0</STATUS>"); });
    const auto gateway = harness.gateway(tally.port());
    ASSERT_TRUE(
        run_tally_request(gateway, "get_groups", send("<ID>x</ID>"), harness.runtime).has_value());
    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.outcome, "ok");
    // All four values come from the capture, so each must be empty rather than an empty text or
    // zero.
    EXPECT_FALSE(entry.request_kind || entry.request_xml || entry.response_excerpt ||
                 entry.response_bytes);
}

TEST(RequestRunner, StatusZeroIsATallyError) {
    Harness harness;
    // The spaces around the zero check that the tag's text is trimmed before it is compared.
    RawUpstream tally(
        [](const std::string&) { return http_answer("<R><STATUS> 0 </STATUS></R>"); });
    ASSERT_TRUE(run_tally_request(harness.gateway(tally.port()), "get_groups", send("<ID>x</ID>"),
                                  harness.runtime));
    EXPECT_EQ(harness.entries.at(0).error, "Tally answered with STATUS 0.");
}

TEST(RequestRunner, ThroughTheRelayARefusedConnectionFailsAtOnceWithTheRelaysMessage) {
    Harness harness;
    const auto port = zorvane::testing::closed_loopback_port();
    const auto result = run_tally_request(harness.gateway(port), "test_connection",
                                          send("<ID>x</ID>"), harness.runtime);
    ASSERT_FALSE(result.has_value());
    const auto text = tally_client::describe_tally_error(result.error());
    // The relay accepts the connection itself and answers 502 when it cannot reach TallyPrime, so
    // the caller sees an HTTP error and not a connection error.
    EXPECT_TRUE(text.starts_with("HTTP error: HTTP 502: Tally relay: Connection refused")) << text;
    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.outcome, "failed");
    EXPECT_EQ(entry.error, text);
    // The relay's own 502 is not an answer from TallyPrime, so no response size is recorded.
    EXPECT_FALSE(entry.response_bytes.has_value());
}

TEST(RequestRunner, WithoutARequestLogOnlyTheLogLineIsWritten) {
    Harness harness;
    harness.relay_available = false;
    RequestLogSenderSlot never_started;
    // The fields are given by position: queue, clock, relay getter, log, request log slot and wall
    // clock. The getter returns null, so there is no relay, and the slot has no sender, so the
    // entry goes nowhere.
    GatewayRuntime runtime{harness.queue, harness.clock, [] { return nullptr; },
                           harness.log,   never_started, [] { return std::int64_t{-5}; }};
    (void)run_tally_request(
        harness.gateway(1), "get_groups",
        [](const TallyClient&) -> std::expected<int, TallySdkError> { return 1; }, runtime);
    EXPECT_TRUE(harness.entries.empty());
    EXPECT_EQ(harness.last_log_line()["level"], "info");
}

TEST(RequestRunner, WallClockBeforeTheEpochIsRecordedAsZero) {
    Harness harness;
    harness.relay_available = false;
    // A negative wall time stands for a machine whose clock is set before 1970. All three times in
    // the entry must come out as zero instead of negative.
    harness.wall_ms = -1234;
    (void)run_tally_request(
        harness.gateway(1), "get_groups",
        [](const TallyClient&) -> std::expected<int, TallySdkError> { return 1; }, harness.runtime);
    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.queued_at_ms, 0);
    EXPECT_EQ(entry.started_at_ms, 0);
    EXPECT_EQ(entry.finished_at_ms, 0);
}

TEST(RequestRunner, AnExceptionReleasesTheTurnWithoutCooldownOrLogging) {
    Harness harness;
    harness.relay_available = false;
    // An exception is not a TallySdkError, so the runner passes it on to the caller and writes no
    // entry.
    const auto throwing = [](const TallyClient&) -> std::expected<int, TallySdkError> {
        throw std::runtime_error("bug");
    };
    EXPECT_THROW(
        (void)run_tally_request(harness.gateway(1), "get_groups", throwing, harness.runtime),
        std::runtime_error);
    EXPECT_TRUE(harness.entries.empty());
    // Getting a turn here shows that the throw gave the earlier one back; otherwise the queue
    // would still be held.
    const auto next = harness.queue.wait_turn();
    EXPECT_EQ(next.cooldown_waited, 0s);
    harness.queue.release_turn(false);
}

TEST(RequestRunner, EveryCallTellsWhetherTallyWasReached) {
    Harness harness;
    harness.relay_available = false;
    ReachabilitySlot slot;
    std::vector<std::pair<std::string, bool>> heard;
    // The operation name arrives as a view, so it is copied into a string before it is kept.
    slot.install([&](std::string_view operation, bool reachable) {
        heard.emplace_back(std::string(operation), reachable);
    });
    GatewayRuntime runtime{harness.queue, harness.clock, [] { return nullptr; },
                           harness.log,   harness.request_log, [] { return std::int64_t{0}; },
                           &slot};
    using Outcome = std::expected<int, TallySdkError>;
    const auto answering = [](const TallyClient&) -> Outcome { return 1; };
    // TallyPrime answered, only with an error, so this counts as reached. The connection error
    // below does not.
    const auto refusing = [](const TallyClient&) -> Outcome {
        return std::unexpected(TallySdkError::xml("Could not find Company"));
    };
    const auto unreachable = [](const TallyClient&) -> Outcome {
        return std::unexpected(TallySdkError::connection("Connection refused"));
    };
    (void)run_tally_request(harness.gateway(1), "a", answering, runtime);
    (void)run_tally_request(harness.gateway(1), "b", unreachable, runtime);
    (void)run_tally_request(harness.gateway(1), "c", refusing, runtime);
    const auto gateway = harness.gateway(1);
    // In call order: the answer, the failed connection and the refusal. The name heard is the
    // gateway's operation, not the "a", "b" or "c" given as the call.
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{
                         {gateway.operation, true}, {gateway.operation, false},
                         {gateway.operation, true}}));

    // Through the capture relay, a TallyPrime that is not there is unreachable too (the
    // relay answers in its place).
    Harness relayed;
    // Shares the slot with the first runtime but has its own queue and relay, so its report lands
    // as the fourth item in the same list.
    GatewayRuntime through_relay{relayed.queue, relayed.clock,
                                 [&relayed] { return relayed.relay.get(); },
                                 relayed.log,   relayed.request_log, [] { return std::int64_t{0}; },
                                 &slot};
    (void)run_tally_request(relayed.gateway(zorvane::testing::closed_loopback_port()), "f",
                            send(group_request), through_relay);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_FALSE(heard.back().second);
    // Removed so that the last check can compare with the three reports made before the relay was
    // tried.
    heard.pop_back();

    // Cleared, it tells nobody; a runtime without a slot never asks.
    slot.clear();
    (void)run_tally_request(harness.gateway(1), "d", unreachable, runtime);
    (void)run_tally_request(harness.gateway(1), "e", unreachable, harness.runtime);
    // Still three: neither the call after clear() nor the one on a runtime without a slot added a
    // report.
    EXPECT_EQ(heard.size(), 3u);
}

// An envelope the program wrote itself: an export TallyPrime refused is an error carrying
// TallyPrime's words (logged as a TallyPrime error, never as a time-out), while an import's
// answer, and the raw XML tool's, come back whatever they say for their callers to judge.
TEST(RequestRunner, ARefusedRawExportIsAnErrorWithTallyPrimesWords) {
    Harness harness;
    const std::string refusal = "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>";
    RawUpstream tally([&](const std::string&) {
        return http_answer(tally_client::encode_utf16le(refusal));
    });
    const std::string export_envelope =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection"
        "</TYPE><ID>Nothing</ID></HEADER><BODY></BODY></ENVELOPE>";
    const std::string import_envelope =
        "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY></BODY></ENVELOPE>";
    // With its company known, the import asks TallyPrime for no company list first.
    const auto gateway = harness.gateway(tally.port(), "Acme");

    // The answer is the same for every request in this test, so the different results below come
    // from the request's kind and the function used.
    const auto exported = run_raw_tally_request(gateway, export_envelope, harness.runtime);
    ASSERT_FALSE(exported.has_value());
    EXPECT_EQ(exported.error().kind, tally_client::TallySdkErrorKind::Refused);
    EXPECT_EQ(tally_client::describe_tally_error(exported.error()),
              "TallyPrime refused the request: Unknown Request, cannot be processed");
    const auto& entry = harness.entries.at(0);
    EXPECT_EQ(entry.outcome, "tally_error");
    // The entry's error carries the same prefix as the caller's message, while the excerpt keeps
    // TallyPrime's answer unchanged.
    EXPECT_EQ(entry.error, "TallyPrime refused the request: Unknown Request, cannot be processed");
    EXPECT_EQ(entry.response_excerpt, refusal);

    // The same refusal text comes back as a success here, since the envelope is an import. The
    // as-answered variant does this even for an export.
    EXPECT_EQ(run_raw_tally_request(gateway, import_envelope, harness.runtime), refusal);
    EXPECT_EQ(run_raw_tally_request_as_answered(gateway, export_envelope, harness.runtime), refusal);
    // A refusal starts no cool-down: the next call waits only for its spacing.
    const auto next = harness.queue.wait_turn();
    EXPECT_EQ(next.cooldown_waited, 0s);
    harness.queue.release_turn(false);
}

TEST(TallyRequestLogEntry, WritesItsKeysInOrderWithNulls) {
    TallyRequestLogEntry entry;
    entry.id = "0b7c1f8e-1d2a-4c3b-9a8d-7e6f5a4b3c2d";
    entry.operation = "fetch_groups";
    entry.call = "get_groups";
    entry.target = "localhost:9000";
    // In the JSON only the quote is escaped; the ampersand and the rupee sign are written as they
    // are.
    entry.request_xml = "<A>\"&\u20B9</A>";
    entry.outcome = "ok";
    entry.response_bytes = 12;
    entry.ahead = 2;
    entry.queued_at_ms = 1765843200000;
    entry.timeout_ms = 30000;
    entry.app_version = "0.1.0";
    // Key order is part of the check, since the whole text is compared. Unset optional fields are
    // written as null and unset numbers as 0, so no key is left out.
    EXPECT_EQ(
        serialize_tally_request_log_entry(entry),
        R"({"id":"0b7c1f8e-1d2a-4c3b-9a8d-7e6f5a4b3c2d","operation":"fetch_groups","call":"get_groups",)"
        R"("company":null,"target":"localhost:9000","requestKind":null,"requestXml":"<A>\"&₹</A>",)"
        R"("requestXmlTruncated":false,"outcome":"ok","error":null,"responseBytes":12,)"
        R"("responseExcerpt":null,"ahead":2,"queuedAtMs":1765843200000,"startedAtMs":0,"finishedAtMs":0,)"
        R"("waitMs":0,"durationMs":0,"timeoutMs":30000,"cooldownMs":0,"appVersion":"0.1.0"})");
}

TEST(AnswerTexts, TagTextsErrorsAndKinds) {
    EXPECT_EQ(xml_tag_text("<A> x </A>", "A"), "x");
    // Only a tag without attributes is matched. Blank text and a missing end tag also give no
    // value, as the next two lines check.
    EXPECT_EQ(xml_tag_text("<A x=\"1\">v</A>", "A"), std::nullopt);
    EXPECT_EQ(xml_tag_text("<A>  </A>", "A"), std::nullopt);
    EXPECT_EQ(xml_tag_text("<A>v", "A"), std::nullopt);
    // The inner text is returned as it stands: entities are not decoded and nested tags stay in.
    EXPECT_EQ(xml_tag_text("<A>a &amp; <B/></A>", "A"), "a &amp; <B/>");

    // A blank LINEERROR does not count as an error, so the STATUS is looked at next.
    EXPECT_EQ(tally_answer_error("<LINEERROR> </LINEERROR><STATUS>0</STATUS>"),
              "Tally answered with STATUS 0.");
    EXPECT_EQ(tally_answer_error("<STATUS>1</STATUS>"), std::nullopt);
    std::string long_error;
    for (int i = 0; i < 200; ++i) {
        long_error += "\u20B9";  // three bytes each: 600 bytes
    }
    const auto cut = tally_answer_error("<LINEERROR>" + long_error + "</LINEERROR>");
    ASSERT_TRUE(cut);
    // 498 bytes is 166 whole characters of three bytes. The cut falls between characters, so the
    // logged text remains valid UTF-8.
    EXPECT_EQ(cut->size(), 498u);

    const auto long_message = error_text_for_log(TallySdkError::http(std::string(3000, 'e')));
    // The limit covers the whole message: 3000 characters plus any prefix are cut to 2000 bytes.
    EXPECT_EQ(long_message.size(), 2000u);

    // A part of 121 characters is dropped while the others are kept; the next check shows that 120
    // still passes.
    EXPECT_EQ(request_kind_of("<TALLYREQUEST>" + std::string(121, 'x') +
                              "</TALLYREQUEST><TYPE>Data</TYPE>"),
              "Data");
    EXPECT_EQ(request_kind_of("<TALLYREQUEST>" + std::string(120, 'x') + "</TALLYREQUEST>"),
              std::string(120, 'x'));
    EXPECT_EQ(request_kind_of("<ENVELOPE/>"), std::nullopt);
    // The request type comes first in the result although the report name comes first in the XML,
    // so the order is fixed and does not follow the document.
    EXPECT_EQ(request_kind_of(
                  "<REPORTNAME>Trial Balance</REPORTNAME><TALLYREQUEST>Export</TALLYREQUEST>"),
              "Export Trial Balance");
}

TEST(GatewayClient, OneAttemptTargetCompanyAndTimeout) {
    TallyConnection connection{"localhost", 9000, "  Acme "};
    auto config = tally_config_with_timeout(connection, 120s);
    // The configuration starts with three tries, and building the gateway brings it down to one,
    // so that one call sends its request once.
    EXPECT_EQ(config.retries, 3u);
    // The company is not put into the client's own account setting; it travels in the gateway's
    // company field.
    EXPECT_FALSE(config.tally_account.has_value());
    const auto gateway = tally_client_from_config(config, "tally_get_balance_sheet");
    ASSERT_TRUE(gateway.has_value());
    EXPECT_EQ(gateway->config.retries, 1u);
    EXPECT_EQ(gateway->target, "localhost:9000");
    EXPECT_EQ(gateway->company, "  Acme ");
    EXPECT_EQ(gateway->timeout, 120s);
    // A company of spaces alone counts as none, while "  Acme " above keeps its spaces.
    connection.company = "   ";
    EXPECT_EQ(tally_client_from_config(tally_config_with_timeout(connection, 10s), "x")->company,
              std::nullopt);
}

}  // namespace
}  // namespace zorvane::tally
