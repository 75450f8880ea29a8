// The platform double's ledger lists, checked with a plain HTTP client.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::json;

const std::string base = "/api/org-acme/sablewick/books/ledgers";

class LedgerLists : public ::testing::Test {
  protected:
    // Two organizations are seeded so that a test can show that what one holds does not appear in
    // the other. An id outside this list, such as "org-other", is answered with 404.
    void SetUp() override {
        auto started = FakePlatform::start();
        // Must come before the move below: taking the value of an `expected` that holds an error
        // is undefined. ASSERT leaves SetUp at once, where EXPECT would go on.
        ASSERT_TRUE(started.has_value()) << started.error();
        platform = std::move(*started);
        platform->organizations().set_organizations(nlohmann::ordered_json::parse(
            R"([{"id":"org-acme","name":"ACME","booksSource":"tally","tallyCompanyGuid":"g","tallyBooksFrom":"20240401"},
                {"id":"org-beta","name":"Beta","booksSource":"tally","tallyCompanyGuid":"b","tallyBooksFrom":"20230401"}])"));
        client = std::make_unique<httplib::Client>("127.0.0.1", platform->port());
        // The double accepts only tokens it issued itself, so the token is taken from it and not
        // made up here.
        client->set_bearer_token_auth(platform->oauth().issue_tokens("client-a").access_token);
    }

    // `status` is -1 when no HTTP answer came at all. `body` is a discarded JSON value when the
    // answer's text does not parse.
    struct Reply {
        int status = 0;
        Json body;
    };

    // Any method other than GET and PUT is sent as a POST, and a GET leaves `body` out.
    Reply call(const std::string& method, const std::string& path, const std::string& body = "") {
        const auto result = method == "GET"  ? client->Get(path)
                            : method == "PUT" ? client->Put(path, body, "application/json")
                                              : client->Post(path, body, "application/json");
        // No real answer has the status -1, so a lost connection shows up as a failed expectation
        // and the empty result is not dereferenced.
        if (!result) {
            return {-1, nullptr};
        }
        // The last argument turns parse exceptions off: text that is not JSON gives a discarded
        // value, which is not an object, and `data` then returns null.
        return {result->status, Json::parse(result->body, nullptr, false)};
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. After a wrong
    // status the test therefore goes on with whatever `data` held. A missing "data" key reads as
    // null as well, since indexing a mutable object adds the key.
    Json data(const std::string& method, const std::string& path, const std::string& body = "") {
        auto reply = call(method, path, body);
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body.dump();
        return reply.body.is_object() ? reply.body["data"] : Json();
    }

    // Uses a client without a token, because the control path is reached without signing in. The
    // dump read back is the one of org-acme, whichever organization `body` names.
    Json control(const std::string& body) {
        httplib::Client plain("127.0.0.1", platform->port());
        const auto result = plain.Post("/__control/books", body, "application/json");
        EXPECT_TRUE(result && result->status == 200);
        const auto dumped = plain.Get("/__control/books?org=org-acme");
        return Json::parse(dumped->body);
    }

    // Declared before `client` so that it is destroyed after it: members go in reverse order, and
    // the client closes its connection while the server still exists.
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<httplib::Client> client;
};

// The tests below rely on these values: the counter 42 for the confirms, g-1 before g-2 for the
// order of the list, and one ledger whose parent is null.
const std::string two_ledgers = R"({"booksFrom":"2024-04-01","masterAlterId":42,
    "ledgers":[{"name":"Cash","guid":"g-1","parent":"Cash-in-Hand"},{"name":"Rent","guid":"g-2","parent":null}],
    "groups":[{"name":"Cash-in-Hand","parent":"Current Assets"}]})";

TEST_F(LedgerLists, RefusesWithoutTokenOutsideTheOrganizationsAndBadBodies) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    EXPECT_EQ(anonymous.Get(base + "/status")->status, 401);
    // This client carries a good token, so the 404 is due to the organization alone.
    EXPECT_EQ(call("GET", "/api/org-other/sablewick/books/ledgers/status").status, 404);
    // The rows cover a counter sent as text, as a fraction and not at all, an empty GUID, an empty
    // name, ledgers that are not a list, a body that is not an object, and a single ledger without
    // a GUID. `path` is a std::string because `base + "/confirm"` is a temporary that a plain
    // pointer would outlive.
    const struct {
        const char* method;
        std::string path;
        const char* body;
    } refused[] = {
        {"POST", base + "/confirm", R"({"masterAlterId":"42"})"},
        {"POST", base + "/confirm", R"({"masterAlterId":4.5})"},
        {"POST", base + "/confirm", R"({})"},
        {"PUT", base, R"({"ledgers":[{"name":"Cash","guid":""}]})"},
        {"PUT", base, R"({"ledgers":[{"name":"","guid":"g"}]})"},
        {"PUT", base, R"({"ledgers":{}})"},
        {"PUT", base, R"([1])"},
        {"POST", base + "/one", R"({"name":"Cash"})"},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(call(row.method, row.path, row.body).status, 400) << row.method << " " << row.body;
    }
    // Refused requests are counted too: four rows of the table are PUTs, and none of them was
    // accepted.
    EXPECT_EQ(platform->request_count("books-ledgers-put"), 4U);
}

TEST_F(LedgerLists, NothingHeldUntilAPutThenStatusListAndConfirm) {
    // Nothing held is still a 200 with null data, as `data` expects that status; it is not a 404.
    EXPECT_TRUE(data("GET", base + "/status").is_null());
    EXPECT_TRUE(data("GET", base).is_null());
    // With no list held even the counter 0 is not confirmed.
    EXPECT_EQ(data("POST", base + "/confirm", R"({"masterAlterId":0})"),
              Json::parse(R"({"confirmed":false,"status":null})"));

    const auto status = data("PUT", base, two_ledgers);
    EXPECT_EQ(status["ledgerCount"], 2);
    EXPECT_EQ(status["groupCount"], 1);
    EXPECT_EQ(status["masterAlterId"], 42);
    // The PUT body carries no name; the name is that of the user signed in at the double.
    EXPECT_EQ(status["syncedByName"], platform->oauth().user().name);
    EXPECT_TRUE(status["syncedAt"].get<std::string>().ends_with("Z"));
    // The whole status is compared, `syncedAt` included, so reading the status must not stamp the
    // list anew.
    EXPECT_EQ(data("GET", base + "/status"), status);

    const auto list = data("GET", base);
    EXPECT_EQ(list["ledgers"].size(), 2U);
    EXPECT_EQ(list["ledgers"][1]["guid"], "g-2");
    EXPECT_EQ(list["groups"][0]["name"], "Cash-in-Hand");
    EXPECT_EQ(list["booksFrom"], "2024-04-01");
    EXPECT_EQ(list["ledgerCount"], 2);

    // A confirm holds for the equal counter only: 42 was put, so 43 is refused although it is
    // higher.
    EXPECT_EQ(data("POST", base + "/confirm", R"({"masterAlterId":42})")["confirmed"], true);
    EXPECT_EQ(data("POST", base + "/confirm", R"({"masterAlterId":43})")["confirmed"], false);
    // Each organization has its own list.
    EXPECT_TRUE(data("GET", "/api/org-beta/sablewick/books/ledgers/status").is_null());
}

TEST_F(LedgerLists, OneLedgerIsAddedOrReplacedByGuid) {
    // A single ledger needs a list to go into, so before the first PUT the answer is 404.
    EXPECT_EQ(call("POST", base + "/one", R"({"name":"Cash","guid":"g-1"})").status, 404);
    data("PUT", base, two_ledgers);
    // g-1 is already held, so the count stays at 2 and the new name takes the old place at index
    // 0. g-3 is new, goes to the end at index 2 and raises the count to 3.
    EXPECT_EQ(data("POST", base + "/one", R"({"name":"Petty Cash","guid":"g-1","parent":"Cash-in-Hand"})")["ledgerCount"], 2);
    EXPECT_EQ(data("POST", base + "/one", R"({"name":"Travel","guid":"g-3","parent":"Indirect Expenses"})")["ledgerCount"], 3);
    const auto ledgers = data("GET", base)["ledgers"];
    EXPECT_EQ(ledgers[0]["name"], "Petty Cash");
    EXPECT_EQ(ledgers[2]["name"], "Travel");
}

TEST_F(LedgerLists, ControlSeedsForgetsAndDropsTheList) {
    // Time and name are given in the seed so that the status below can be compared as a whole,
    // with no clock involved. The groups are left out and count as 0.
    auto dumped = control(R"({"org":"org-acme","ledgers":[{"name":"Cash","guid":"g-1"}],"masterAlterId":7,
                              "syncedAt":"2024-01-02T03:04:05.000Z","syncedByName":"Grace"})");
    EXPECT_EQ(dumped["ledgerList"]["ledgerCount"], 1);
    EXPECT_EQ(data("GET", base + "/status"),
              Json::parse(R"({"syncedAt":"2024-01-02T03:04:05.000Z","ledgerCount":1,"groupCount":0,"masterAlterId":7,"syncedByName":"Grace"})"));

    dumped = control(R"({"org":"org-acme","forgetLedgers":true})");
    EXPECT_EQ(dumped["forgetLedgers"], true);
    // The PUT still answers 200, yet its status is null. The list seeded above is gone as well, as
    // the next line shows.
    EXPECT_TRUE(data("PUT", base, two_ledgers).is_null());
    EXPECT_TRUE(data("GET", base + "/status").is_null());

    // Switched off first, or the PUT that follows would not be kept and the drop by `ledgers:
    // null` would prove nothing.
    control(R"({"org":"org-acme","forgetLedgers":false})");
    data("PUT", base, two_ledgers);
    dumped = control(R"({"org":"org-acme","ledgers":null})");
    EXPECT_TRUE(dumped["ledgerList"].is_null());
    EXPECT_TRUE(data("GET", base + "/status").is_null());
}

TEST_F(LedgerLists, OutageReachesTheLedgerEndpoints) {
    // The outage names one endpoint, so the status fails with 500 while the list under the same
    // path still answers.
    platform->set_outage({"books-ledgers-status"}, false, FakePlatform::OutageMode::server_error);
    EXPECT_EQ(call("GET", base + "/status").status, 500);
    EXPECT_EQ(call("GET", base).status, 200);
}

const std::string copy = "/api/org-acme/sablewick/books";

// The arguments go into the text as they are, so they must not hold characters that JSON escapes.
// Each voucher gets the same single line on ledger g-1.
std::string voucher(const std::string& guid, int alter_id, const std::string& date) {
    return R"({"guid":")" + guid + R"(","alterId":)" + std::to_string(alter_id) + R"(,"date":")" + date +
           R"(","lines":[{"ledgerGuid":"g-1","amount":-100}]})";
}

// Joins texts that are already JSON, which lets a test put a malformed voucher beside a good one.
// Two vouchers A and B give {"vouchers":[A,B]}, and an empty list gives {"vouchers":[]}.
std::string batch(const std::vector<std::string>& vouchers) {
    std::string body = R"({"vouchers":[)";
    for (std::size_t i = 0; i < vouchers.size(); ++i) {
        body += (i == 0 ? "" : ",") + vouchers[i];
    }
    return body + "]}";
}

TEST_F(LedgerLists, TheCopyRefusesBadRangesBatchesAndFinishes) {
    // One more than the limit of 200. All share one GUID, so the limit counts the vouchers sent
    // and not the different ones.
    std::vector<std::string> too_many(201, voucher("g", 1, "2024-04-01"));
    // A range needs both ends, exact dates, and `from` not after `to`; a finish must also stay
    // within one month, so 2024-04-01 to 2024-05-01 is refused. In the batch whose second voucher
    // has a text as `alterId`, the first one is good: the message names index 1, and the count of
    // 0 at the end shows that the good one was not kept either.
    const struct {
        const char* method;
        std::string path;
        std::string body;
        // Null where only the status is checked; otherwise the exact message expected.
        const char* error;
    } refused[] = {
        {"GET", copy + "/vouchers/state?from=2024-04-01", "", nullptr},
        {"GET", copy + "/vouchers/state?from=2024-04-31x&to=2024-05-01", "", nullptr},
        {"GET", copy + "/vouchers/state?from=2024-05-01&to=2024-04-30", "", nullptr},
        {"POST", copy + "/vouchers", R"({"vouchers":[]})", nullptr},
        {"POST", copy + "/vouchers", batch(too_many), "At most 200 vouchers per request"},
        {"POST", copy + "/vouchers", batch({voucher("a", 1, "2024-04-01"), R"({"guid":"b","alterId":"2","date":"2024-04-01","lines":[]})"}), "vouchers[1].alterId must be an integer"},
        {"POST", copy + "/vouchers", batch({R"({"guid":"","alterId":1,"date":"2024-04-01","lines":[]})"}), "vouchers[0].guid must be a non-empty text"},
        {"POST", copy + "/vouchers", batch({R"({"guid":"a","alterId":1,"date":"1-Apr-2024","lines":[]})"}), "vouchers[0].date must be YYYY-MM-DD"},
        {"POST", copy + "/vouchers", batch({R"({"guid":"a","alterId":1,"date":"2024-04-01"})"}), "vouchers[0].lines must be a list"},
        {"POST", copy + "/months/finish", R"({"from":"2024-04-01","to":"2024-05-01","guids":[]})", nullptr},
        {"POST", copy + "/months/finish", R"({"from":"2024-04-01","to":"2024-04-30"})", nullptr},
        {"POST", copy + "/months/finish", R"({"from":"2024-04-30","to":"2024-04-01","guids":[]})", nullptr},
    };
    for (const auto& row : refused) {
        const auto reply = call(row.method, row.path, row.body);
        // The body is cut to 80 characters, as the batch of 201 vouchers would flood the failure
        // text.
        EXPECT_EQ(reply.status, 400) << row.method << " " << row.path << " " << row.body.substr(0, 80);
        if (row.error != nullptr) {
            EXPECT_EQ(reply.body["error"]["message"], row.error) << reply.body.dump();
        }
    }
    // A refused batch holds nothing.
    EXPECT_EQ(data("GET", copy + "/sync")["voucherCount"], 0);
}

TEST_F(LedgerLists, TheCopyHoldsUpsertsMovesAndFinishesMonths) {
    // The comparison is exact, so a copy that was never synced has no `lastSyncedAt` key at all.
    EXPECT_EQ(data("GET", copy + "/sync"), Json::parse(R"({"voucherCount":0,"skippedVouchers":[]})"));
    EXPECT_EQ(data("GET", copy + "/months"), Json::array());
    // Must be set before the batch is sent, so that s-1 is already on the skip list when it
    // arrives.
    control(R"({"org":"org-acme","skip":[{"guid":"s-1","label":"Sales 7","reason":"no lines"}]})");
    data("POST", copy + "/vouchers",
         batch({voucher("a", 1, "2024-04-02"), voucher("b", 2, "2024-04-30"), voucher("c", 3, "2024-05-01"),
                voucher("s-1", 4, "2024-04-03")}));
    // Both ends of the range count: b, dated on the last day, is listed. s-1 lies in April too but
    // was skipped.
    EXPECT_EQ(data("GET", copy + "/vouchers/state?from=2024-04-01&to=2024-04-30"),
              Json::parse(R"([{"guid":"a","alterId":1},{"guid":"b","alterId":2}])"));

    // An upsert by GUID, the date moved into May.
    data("POST", copy + "/vouchers", batch({voucher("b", 9, "2024-05-03")}));
    // The order is by GUID: b comes before c although its date, May 3, is later than May 1.
    EXPECT_EQ(data("GET", copy + "/vouchers/state?from=2024-05-01&to=2024-05-31"),
              Json::parse(R"([{"guid":"b","alterId":9},{"guid":"c","alterId":3}])"));

    // The finish drops what it does not list, in its own dates only.
    const auto finished = data("POST", copy + "/months/finish", R"({"from":"2024-05-01","to":"2024-05-31","guids":["b"]})");
    EXPECT_EQ(finished, Json::parse(R"({"month":"2024-05","vouchers":1,"dropped":1})"));
    // b has left April by now, so listing a alone drops nothing.
    data("POST", copy + "/months/finish", R"({"from":"2024-04-01","to":"2024-04-30","guids":["a"]})");
    const auto sync = data("GET", copy + "/sync");
    // Of the four vouchers sent, a and b are left: c was dropped by the finish and s-1 was never
    // held.
    EXPECT_EQ(sync["voucherCount"], 2);
    EXPECT_TRUE(sync["lastSyncedAt"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(sync["skippedVouchers"], Json::parse(R"([{"guid":"s-1","label":"Sales 7","reason":"no lines"}])"));
    const auto months = data("GET", copy + "/months");
    ASSERT_EQ(months.size(), 2U);
    // May was finished first, yet April leads: the months come in calendar order, not in the order
    // they were finished.
    EXPECT_EQ(months[0]["month"], "2024-04");
    EXPECT_EQ(months[1]["vouchers"], 1);

    // With only the organization named nothing changes, so this just reads the dump.
    const auto dumped = control(R"({"org":"org-acme"})");
    EXPECT_EQ(dumped["vouchers"].size(), 2U);
    EXPECT_EQ(dumped["vouchers"][0]["guid"], "a");
    EXPECT_EQ(dumped["vouchers"][1]["lines"][0]["ledgerGuid"], "g-1");
    EXPECT_EQ(dumped["months"].size(), 2U);
    // The other organization's copy is its own.
    EXPECT_EQ(data("GET", "/api/org-beta/sablewick/books/sync")["voucherCount"], 0);

    const auto forgotten = control(R"({"org":"org-acme","forgetCopy":true})");
    EXPECT_EQ(forgotten["vouchers"], Json::array());
    EXPECT_EQ(forgotten["months"], Json::array());
    // The same text as at the start of the test: the sync time and the skipped vouchers are gone
    // along with the vouchers.
    EXPECT_EQ(data("GET", copy + "/sync"), Json::parse(R"({"voucherCount":0,"skippedVouchers":[]})"));
}

}  // namespace
}  // namespace zorvane::fakes
