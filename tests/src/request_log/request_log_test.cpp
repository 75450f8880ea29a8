/*
 * Checks the request log's upload pass, its store and its background loop against a database in a
 * temporary folder and the platform double. Most upload tests put rows in, run a pass by hand and
 * then compare both sides: what the platform received and which rows are marked as uploaded. A row
 * the platform did not take has to stay pending, so that a later pass can send it. The company map
 * has to be filled before the pass, because it decides which rows go out. The last test starts the
 * log with its own loop and polls for the result.
 */
#include "src/request_log/request_log.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/src/request_log/log_harness.h"
#include "tests/support/peak_memory.h"

namespace zorvane::request_log {
namespace {

// Two limits close a batch. With 250 entries of about 1 KiB the count comes first, giving 200 and
// 50; with entries of 5 MiB the size does, as two of them make 10 MiB.
TEST(RequestLogUpload, BatchesOfAtMostTwoHundredEntriesAndEightMebibytes) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    for (int number = 0; number < 250; ++number) {
        // Finish times rise with the number, so the order expected below is the order of the ids.
        harness.add(id_of(number), "Acme", kNow - 1000 + number);
    }
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_EQ(harness.upload_sizes(), (std::vector<std::size_t>{200, 50}));
    EXPECT_EQ(harness.uploaded(id_of(0)), 1);
    EXPECT_EQ(harness.uploaded(id_of(249)), 1);
    // Entries go out as stored, in order.
    const auto sent = harness.platform->request_log().entries("org_1");
    ASSERT_EQ(sent.size(), 250u);
    EXPECT_EQ(nlohmann::json::parse(sent[0])["id"], id_of(0));
    const auto request = harness.platform->requests().back();
    EXPECT_EQ(request.header("authorization"),
              "Bearer " + auth::load_stored_session(harness.access()).value()->access_token);

    const std::vector<PendingRow> big = {{"a", "", 5 << 20, 0}, {"b", "", 5 << 20, 0},
                                         {"c", "", 5 << 20, 0}};
    EXPECT_EQ(batch_pending_entries(big).size(), 3u);
    // The 12 MiB row is over the size limit by itself, yet it gets a batch of its own and is not
    // dropped. The two small rows around it are not joined, because that would change the order.
    const std::vector<PendingRow> mixed = {{"a", "", 1000, 0}, {"b", "", 12 << 20, 0},
                                           {"c", "", 1000, 0}};
    EXPECT_EQ(batch_pending_entries(mixed),
              (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));
}

// The same limits through a whole pass: three entries of 5 MiB and one of 12 MiB make four uploads
// of one entry each.
TEST(RequestLogUpload, BigEntriesTravelAloneAndOnlyHugeAnswersAreCut) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    for (int number = 0; number < 3; ++number) {
        harness.add(id_of(number), "Acme", kNow - 100 + number, 5 << 20);
    }
    // It has the latest finish time, kNow - 10 against kNow - 98 at most for the others, so it is
    // the fourth entry sent, index 3 below.
    harness.add(id_of(3), "Acme", kNow - 10, 12 << 20);
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_EQ(harness.upload_sizes(), (std::vector<std::size_t>{1, 1, 1, 1}));
    // 12 MiB is under the cut threshold: sent as stored.
    EXPECT_EQ(nlohmann::json::parse(harness.platform->request_log().entries("org_1")[3]),
              nlohmann::json::parse(harness.stored_text(id_of(3))));
}

// The cut applies to the copy that is sent. The row in the database keeps its full text and is
// still marked as uploaded.
TEST(RequestLogUpload, AThirtyMegabyteEntryIsCutForUploadOnly) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    tally::TallyRequestLogEntry entry;
    entry.id = id_of(1);
    entry.company = "Acme";
    entry.finished_at_ms = kNow - 5;
    entry.outcome = "ok";
    // 25,000,000 UTF-16 units: 20,000,000 ASCII letters and 5,000,000 two-byte characters.
    entry.response_excerpt = std::string(20'000'000, 'a');
    for (int count = 0; count < 5'000'000; ++count) {
        entry.response_excerpt->append("\u00e9");
    }
    const std::string stored = tally::serialize_tally_request_log_entry(entry);
    ASSERT_GT(stored.size(), 30'000'000u);
    // Goes in raw because the store makes its own cut above 20,000,000 units, which would shorten
    // this answer before the upload saw it.
    harness.add_raw(entry.id, "Acme", entry.finished_at_ms, stored);

    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    const auto sent = harness.platform->request_log().entries("org_1");
    ASSERT_EQ(sent.size(), 1u);
    const auto excerpt = nlohmann::json::parse(sent[0])["responseExcerpt"].get<std::string>();
    // The cut keeps 19,999,800 of the 25,000,000 units, counted in UTF-16 units and not in bytes.
    EXPECT_TRUE(excerpt.ends_with(
        "\n<!-- cut by the sablewick for upload: 19999800 of 25000000 characters sent -->"));
    // The units kept all fall within the first 20,000,000 letters, so no two-byte character can be
    // left.
    EXPECT_EQ(excerpt.find("\u00e9"), std::string::npos);
    EXPECT_EQ(harness.stored_text(entry.id), stored);
    EXPECT_EQ(harness.uploaded(entry.id), 1);
}

// The length of the answer decides, not the size of the entry: the whole is over 30,000,000 bytes,
// but the answer's 15,000,000 units are below the limit, so the text comes back byte for byte.
TEST(RequestLogUpload, AnAnswerOfFifteenMillionUnitsInAThirtyMegabyteEntryIsSentUnchanged) {
    tally::TallyRequestLogEntry entry;
    entry.id = id_of(1);
    entry.outcome = "ok";
    entry.request_xml = std::string(15'000'000, 'r');
    entry.response_excerpt = std::string(15'000'000, 'a');
    const std::string stored = tally::serialize_tally_request_log_entry(entry);
    ASSERT_GT(stored.size(), 30'000'000u);
    EXPECT_EQ(cut_entry_for_upload(stored), stored);
}

// One unreadable entry must not block its neighbours: the pass succeeds, sends the two good
// entries together and leaves the other two at 0.
TEST(RequestLogUpload, EntriesThatAreNotJsonStayPendingWhileTheRestOfTheBatchIsMarked) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    harness.add(id_of(1), "Acme", kNow - 30);
    harness.add_raw(id_of(2), "Acme", kNow - 20, "{\"id\":");
    // Two valid values in a row are still not one JSON document, so this text is held back like
    // the truncated one above.
    harness.add_raw(id_of(3), "Acme", kNow - 15, "{} {}");
    harness.add(id_of(4), "Acme", kNow - 10);
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_EQ(harness.upload_sizes(), (std::vector<std::size_t>{2}));
    EXPECT_EQ(harness.uploaded(id_of(1)), 1);
    EXPECT_EQ(harness.uploaded(id_of(2)), 0);
    EXPECT_EQ(harness.uploaded(id_of(3)), 0);
    EXPECT_EQ(harness.uploaded(id_of(4)), 1);
}

// The error holds the status and the first 300 characters of the answer, and the pass itself
// reports the failure.
TEST(RequestLogUpload, ARefusalEndsThePassAndKeepsRowsPending) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    harness.add(id_of(1), "Acme", kNow - 5);
    std::string long_body;
    // Each of these characters takes two bytes in UTF-8, so the body is 400 characters but 800
    // bytes. Expecting 300 whole characters, 600 bytes, shows that the limit counts characters and
    // does not split one.
    for (int count = 0; count < 400; ++count) {
        long_body += "\u00fc";
    }
    // The scripted answer serves one request; the second pass below gets the normal one.
    harness.platform->script("tally-requests", fakes::PlatformAnswer::text(401, long_body));
    const auto failed = upload_request_log(harness.context());
    ASSERT_FALSE(failed.has_value());
    std::string expected_text;
    for (int count = 0; count < 300; ++count) {
        expected_text += "\u00fc";
    }
    EXPECT_EQ(failed.error(), "HTTP 401: " + expected_text);
    EXPECT_EQ(harness.uploaded(id_of(1)), 0);
    // The next pass sends it.
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_EQ(harness.uploaded(id_of(1)), 1);
}

// An upload answered with gigabytes is read no further than 1 MiB; the rows stay pending.
TEST(RequestLogUpload, AHugeAnswerIsCutAtTheCap) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    harness.add(id_of(1), "Acme", kNow - 5);
    // Both statuses give the same error: with 500 the size message takes the place of the HTTP
    // one, and with 200 the success status does not get the row marked.
    for (const int status : {500, 200}) {
        auto answer = fakes::PlatformAnswer::text(status, "");
        answer.filler_bytes = 64U * 1024U * 1024U;
        harness.platform->script("tally-requests", std::move(answer));
        // Started after the answer is set up, so the growth measured belongs to the pass. Holding
        // the 64 MiB body in memory would go past the 32 MiB allowed.
        const testing::PeakMemoryWatch memory;
        const auto failed = upload_request_log(harness.context());
        ASSERT_FALSE(failed.has_value()) << status;
        EXPECT_EQ(failed.error(),
                  "Answer from " + harness.platform->origin() + " is larger than 1048576 bytes")
            << status;
        EXPECT_LT(memory.growth_bytes(), 32U * 1024U * 1024U) << status;
        EXPECT_EQ(harness.uploaded(id_of(1)), 0) << status;
    }
    // The double did not get to write even one full body, so the client stops reading early and
    // does not drain the rest.
    EXPECT_LT(harness.platform->filler_bytes_written(), 64U * 1024U * 1024U);
}

TEST(RequestLogUpload, CompaniesFindTheirOrganization) {
    // An absent company and an empty one both count as blank.
    struct Case {
        std::vector<std::pair<std::string, std::string>> map;
        std::optional<std::string> company;
        bool sent;
    };
    // A blank company falls back to the organization when the map holds one distinct value. A
    // named company has to match the map: spaces around it are ignored, but case counts, so "a"
    // does not find "A" even though there is one organization to choose.
    const std::vector<Case> cases = {
        {{{"A", "org_a"}}, std::nullopt, true},                   // blank: the sole organization
        {{{"A", "org_a"}, {"B", "org_a"}}, "", true},             // one distinct organization
        {{{"A", "org_a"}, {"B", "org_b"}}, std::nullopt, false},  // two: none
        {{{"A", "org_a"}, {"B", "org_b"}}, "C", false},
        {{{"A", "org_a"}, {"B", "org_b"}}, " A ", true},
        {{{"A", "org_a"}}, "a", false},
        {{{"A", "a/b"}}, "A", false},                              // not one path segment
        {{{"A", "../x"}}, std::nullopt, false},
    };
    for (const auto& test : cases) {
        // A new harness for each case keeps the map, the rows and the list of requests from
        // carrying over.
        LogHarness harness;
        for (const auto& [company, organization] : test.map) {
            harness.documents->company_organizations.set(company, organization);
        }
        harness.add(id_of(1), test.company, kNow - 5);
        ASSERT_TRUE(upload_request_log(harness.context()).has_value());
        EXPECT_EQ(harness.uploaded(id_of(1)), test.sent ? 1 : 0) << test.company.value_or("-");
        // A row without a usable organization causes no request at all, not even an empty upload.
        EXPECT_EQ(harness.platform->requests().empty(), !test.sent);
    }
}

// The thousand unmapped rows are older than the two mapped ones. A pass that took a fixed number
// of the oldest rows and stopped there could be filled by them each time and not reach the new
// ones.
TEST(RequestLogUpload, UnmappedOldRowsDoNotHoldBackNewOnes) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    for (int number = 0; number < 1000; ++number) {
        harness.add(id_of(number), "Nobody", kNow - 100'000 + number, 500);
    }
    harness.add(id_of(5000), "Acme", kNow - 10, 500);
    harness.add(id_of(5001), "Acme", kNow - 9, 500);
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_EQ(harness.uploaded(id_of(5000)), 1);
    EXPECT_EQ(harness.uploaded(id_of(5001)), 1);
    EXPECT_EQ(harness.uploaded(id_of(0)), 0);
}

// The prune has two ages: a week, 604,800,000 ms, for pending rows, and two days, 172,800,000 ms,
// for uploaded ones. Rows 1 and 3 are each one millisecond past their limit; row 2 is one second
// inside the week.
TEST(RequestLogUpload, OldRowsArePrunedAndNothingIsSentWithoutAValidToken) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    harness.add(id_of(1), "Acme", kNow - 604'800'001);  // older than a week
    harness.add(id_of(2), "Acme", kNow - 604'799'000);
    harness.add_raw(id_of(3), "Acme", kNow - 172'800'001, "{}");
    // Marked by hand, since the shorter age applies to uploaded rows; row 2 is older than this one
    // and stays because it is pending.
    ASSERT_TRUE(mark_uploaded(*harness.documents->pool, {id_of(3)}).has_value());
    // The session is due: no upload, but the prune still runs.
    auto session = *auth::load_stored_session(harness.access()).value();
    // A minute of remaining life is too little, so the pass sends no request, yet it still returns
    // success.
    session.expires_at_ms = kNow + 60'000;
    ASSERT_TRUE(auth::save_stored_session(harness.access(), session).has_value());
    ASSERT_TRUE(upload_request_log(harness.context()).has_value());
    EXPECT_FALSE(harness.uploaded(id_of(1)).has_value());
    EXPECT_FALSE(harness.uploaded(id_of(3)).has_value());
    EXPECT_EQ(harness.uploaded(id_of(2)), 0);
    EXPECT_TRUE(harness.platform->requests().empty());
}

// The second entry with an id is ignored without an error: add() asserts that the store call
// succeeded, and the text found afterwards is the first one's.
TEST(RequestLogStore, KeepsTheFirstOfTwoEntriesWithOneIdAndCutsHugeAnswers) {
    LogHarness harness;
    harness.add(id_of(1), "Acme", kNow, 2000);
    harness.add(id_of(1), "Other", kNow, 500);
    EXPECT_NE(harness.stored_text(id_of(1)).find("\"Acme\""), std::string::npos);

    tally::TallyRequestLogEntry huge;
    huge.id = id_of(2);
    huge.finished_at_ms = kNow;
    // One unit over the limit of 20,000,000 is enough for the cut, which then keeps 19,999,800.
    huge.response_excerpt = std::string(20'000'001, 'z');
    ASSERT_TRUE(store_request_log_entry(*harness.documents->pool, huge).has_value());
    const auto stored = nlohmann::json::parse(harness.stored_text(id_of(2)));
    EXPECT_TRUE(stored["responseExcerpt"].get<std::string>().ends_with(
        "\n<!-- cut by the sablewick when stored: 19999800 of 20000001 characters kept -->"));
    // No company was set on this entry, and the stored JSON holds null for it.
    EXPECT_EQ(stored["company"], nullptr);
}

// Ids, finish times and answers have equal lengths, so the ten rows are equally large. A limit of
// four rows then deletes the six oldest, 0 to 5, and keeps 6 to 9.
TEST(RequestLogStore, TheSizeTrimKeepsTheNewestRows) {
    LogHarness harness;
    for (int number = 0; number < 10; ++number) {
        harness.add(id_of(number), "Acme", kNow + number, 1000);
    }
    const auto one = static_cast<std::int64_t>(harness.stored_text(id_of(0)).size());
    const auto deleted = trim_request_log(*harness.documents->pool, one * 4);
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(*deleted, 6);
    EXPECT_FALSE(harness.uploaded(id_of(5)).has_value());
    EXPECT_EQ(harness.uploaded(id_of(6)), 0);
    EXPECT_EQ(harness.uploaded(id_of(9)), 0);
}

// The entry goes through the shared sender, as the gateway's would, so the test also shows that
// starting the log connects it to that sender.
TEST(RequestLog, TheWriterStoresWhatTheGatewaySendsAndTheLoopUploadsIt) {
    LogHarness harness;
    harness.documents->company_organizations.set("Acme", "org_1");
    auto log = start_request_log(*harness.documents, harness.auth, harness.folder.path(),
                                 fast_options());
    tally::TallyRequestLogEntry entry;
    entry.id = id_of(7);
    entry.company = "Acme";
    entry.finished_at_ms = kNow - 1;
    ASSERT_TRUE(tally::request_log_sender().send(entry));
    log->flush();
    // The condition covers both a row that is missing and one that is still pending, and gives up
    // after about five seconds.
    for (int attempt = 0; attempt < 500 && harness.uploaded(id_of(7)) != 1; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(harness.uploaded(id_of(7)), 1);
    log.reset();
    // Once the log is gone the gateway's entries are dropped.
    entry.id = id_of(8);
    (void)tally::request_log_sender().send(entry);
    EXPECT_FALSE(harness.uploaded(id_of(8)).has_value());
}

}  // namespace
}  // namespace zorvane::request_log
