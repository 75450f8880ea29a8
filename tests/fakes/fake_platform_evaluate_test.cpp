// The platform double's gateway routes: the evaluation endpoint (token, body checks, scripted
// and unscripted picks) and the gateway's model route, whose scripted answers may wait for a
// request of their own.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_evaluate.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::json;

// Checks the two gateway routes of a started platform double over HTTP, and `evaluate_pick`
// directly. The tests queue answers through the control paths, send requests with a token the
// double issued, and compare what comes back with the queue's rules: an answer with `when` goes to
// a request holding that text, the others go in order, and an empty evaluation queue leads to the
// pick from the narration. The last test sends its requests from several threads at once.
constexpr const char* evaluate_path = "/api/sablewick/vercel-gateway/evaluate";
constexpr const char* gateway_path = "/api/sablewick/vercel-gateway/chat/completions";

class GatewayService : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = FakePlatform::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        platform = std::move(*started);
        client = std::make_unique<httplib::Client>("127.0.0.1", platform->port());
        client->set_bearer_token_auth(platform->oauth().issue_tokens("client-a").access_token);
    }

    // Sent without a token, as the control paths are used without signing in. Gives -1 when no
    // answer came, so the caller's comparison fails instead of the result being dereferenced.
    int control(const std::string& path, const std::string& body) {
        httplib::Client plain("127.0.0.1", platform->port());
        const auto result = plain.Post(path, body, "application/json");
        return result ? result->status : -1;
    }

    std::pair<int, std::string> post(const std::string& path, const std::string& body) {
        const auto result = client->Post(path, body, "application/json");
        return result ? std::pair{result->status, result->body} : std::pair{-1, std::string()};
    }

    // `Json` here sorts its keys, and capitals sort before small letters, so the criteria are sent
    // as Office_Rent, Rent, none whatever order they are written in. The expected picks depend on
    // that: "office rent" fits both of the first two.
    static std::string request(const std::string& narration) {
        return Json{{"state", {{"narration", narration}, {"flow", "outgoing"}}},
                    {"questions",
                     {{"ledger",
                       {{"type", "choice"},
                        {"criteria",
                         {{"Office_Rent", "rent"}, {"Rent", "rent"}, {"none", "last resort"}}}}}}}}
            .dump();
    }

    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<httplib::Client> client;
};

TEST(EvaluatePick, TakesTheFirstKeyWhoseWordsAllOccur) {
    // An ordered object, because the order of the keys decides the pick. "none" stands first to
    // show that it is passed over and not taken early; "_" has no words and must not fit
    // everything.
    const auto criteria = nlohmann::ordered_json::parse(
        R"({"none":"x","Office_Rent":"a","Rent":"b","Bank_Charges":"c","_":"d"})");
    // Fits Office_Rent and Rent alike; the earlier key wins. The next narration lacks "office", so
    // only Rent is left.
    EXPECT_EQ(evaluate_pick("NEFT OFFICE RENT APRIL", criteria), "Office_Rent");
    EXPECT_EQ(evaluate_pick("rent for april", criteria), "Rent");
    EXPECT_EQ(evaluate_pick("charges of the bank", criteria), "Bank_Charges");
    EXPECT_EQ(evaluate_pick("UPI groceries", criteria), "none");
    EXPECT_EQ(evaluate_pick("", criteria), "none");
}

TEST_F(GatewayService, EvaluateRefusesStrangersAndBodiesWithoutStateOrCriteria) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    const auto refused = anonymous.Post(evaluate_path, request("rent"), "application/json");
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // Each body fails at another point: not JSON, no state, no questions, no criteria, and last a
    // state that is a text while the criteria are there.
    for (const char* body : {"not json", "{}", R"({"state":{}})", R"({"state":{},"questions":{"ledger":{}}})",
                             R"({"state":"x","questions":{"ledger":{"criteria":{}}}})"}) {
        EXPECT_EQ(post(evaluate_path, body).first, 400) << body;
    }
}

TEST_F(GatewayService, EvaluatePicksFromTheNarrationWhenUnscripted) {
    const auto body = request("NEFT office rent april");
    const auto [status, text] = post(evaluate_path, body);
    ASSERT_EQ(status, 200) << text;
    const auto answer = Json::parse(text);
    EXPECT_EQ(answer["answers"]["ledger"]["choice"], "Office_Rent");
    EXPECT_EQ(answer["answers"]["ledger"]["type"], "choice");
    EXPECT_EQ(answer["answers"]["ledger"]["probabilities"], Json::parse(R"({"Office_Rent":0.9})"));
    EXPECT_EQ(answer["durationMs"], 20);
    EXPECT_EQ(answer["usage"]["inputTokens"], body.size() / 4);
    // Neither "rent" nor "office" occurs in the narration, so no key fits.
    EXPECT_EQ(Json::parse(post(evaluate_path, request("groceries")).second)["answers"]["ledger"]["choice"], "none");
}

TEST_F(GatewayService, EvaluateServesScriptedAnswersInOrderAndByText) {
    // Refused for having neither `json` nor `status`, and the next for a `when` that is a number.
    // Had either been queued, the order checked below would shift.
    EXPECT_EQ(control("/__control/evaluate-script", R"({"answers":[{"nothing":1}]})"), 400);
    EXPECT_EQ(control("/__control/evaluate-script", R"({"answers":[{"when":5,"json":{}}]})"), 400);
    ASSERT_EQ(control("/__control/evaluate-script",
                      R"({"answers":[{"json":{"first":true}},)"
                      R"({"when":"salary","json":{"salary":true}},)"
                      R"({"status":500,"body":"{\"error\":{\"message\":\"upstream down\"}}"}]})"),
              200);
    // The salary row claims its answer whatever came before it.
    EXPECT_EQ(Json::parse(post(evaluate_path, request("march salary")).second), Json::parse(R"({"salary":true})"));
    // The salary answer was taken out of the middle of the queue, so the two plain answers still
    // come in the order they were given.
    EXPECT_EQ(Json::parse(post(evaluate_path, request("rent")).second), Json::parse(R"({"first":true})"));
    const auto fault = post(evaluate_path, request("rent"));
    EXPECT_EQ(fault.first, 500);
    EXPECT_EQ(fault.second, R"({"error":{"message":"upstream down"}})");
    // The queue is spent: the unscripted pick again.
    EXPECT_EQ(Json::parse(post(evaluate_path, request("rent")).second)["answers"]["ledger"]["choice"], "Rent");
    // Four evaluation requests were sent: one for the salary and three for the rent. The control
    // calls do not count here.
    EXPECT_EQ(platform->request_count("gateway-evaluate"), 4u);
}

TEST_F(GatewayService, GatewayModelRouteSharesTheQueueAndGivesConcurrentRequestsTheirOwn) {
    httplib::Client anonymous("127.0.0.1", platform->port());
    // This refused request is counted as well: with the three from the threads it makes the 4
    // expected at the end.
    EXPECT_EQ(anonymous.Post(gateway_path, R"({"messages":[]})", "application/json")->status, 401);
    // Queued as b, a, plain, while the requests are a, x, b, so handing the answers out by
    // position would give at least one request the wrong one.
    ASSERT_EQ(control("/__control/model-script",
                      R"({"answers":[{"when":"id=b","message":{"role":"assistant","content":"for b"}},)"
                      R"({"when":"id=a","message":{"role":"assistant","content":"for a"},"delayMs":0},)"
                      R"({"message":{"role":"assistant","content":"plain"}}]})"),
              200);
    EXPECT_EQ(control("/__control/model-script", R"({"answers":[{"when":1,"json":{}}]})"), 400);
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not move; no lock is needed.
    std::vector<std::pair<std::string, std::string>> answers(3);
    std::vector<std::thread> threads;
    const std::vector<std::string> bodies{R"({"messages":[{"content":"id=a"}]})", R"({"messages":[{"content":"x"}]})",
                                          R"({"messages":[{"content":"id=b"}]})"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // `i` is captured by value, since the loop changes it while the thread runs; the rest
        // outlives the threads and is taken by reference.
        threads.emplace_back([&, i] {
            // A client for each thread keeps the requests on separate connections, so that they
            // can overlap.
            httplib::Client own("127.0.0.1", platform->port());
            own.set_bearer_token_auth(platform->oauth().issue_tokens("client-" + std::to_string(i)).access_token);
            const auto result = own.Post(gateway_path, bodies[i], "application/json");
            answers[i] = {bodies[i], result ? Json::parse(result->body)["choices"][0]["message"]["content"].get<std::string>() : ""};
        });
    }
    // All threads must end before the answers are read. The checks hold for any order of arrival:
    // the requests with an id claim their own answers, and only the plain one is left for "x".
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answers[0].second, "for a");
    EXPECT_EQ(answers[1].second, "plain");
    EXPECT_EQ(answers[2].second, "for b");
    EXPECT_EQ(platform->request_count("gateway-text"), 4u);
}

}  // namespace
}  // namespace zorvane::fakes
