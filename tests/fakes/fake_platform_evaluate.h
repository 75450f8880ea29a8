// The gateway's evaluation endpoint of the platform double: POST
// "/api/sablewick/vercel-gateway/evaluate", one classification of a statement row among the
// options the request lists.
//
// A call needs a bearer token the double issued (else 401) and a JSON body with the object
// `state` and the object `questions.ledger.criteria` (else 400). Scripted answers come first
// (POST /__control/evaluate-script {answers: [{when?, json | status, body, contentType,
// delayMs?}], defaultDelayMs?}), each served once: one with `when` waits for the first
// request whose body holds that text, the others go in order. Unscripted, the double picks
// the first criteria key other than "none" whose "_"-separated words all occur in the
// lower-cased narration, else "none", and answers {answers: {ledger: {type: "choice",
// choice, probabilities: {choice: 0.9}}}, durationMs: 20, usage: {inputTokens: body length
// / 4}}. `defaultDelayMs` delays every later answer that names no delay of its own.
//
// Any thread; one lock guards the queue.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

// The unscripted pick for a narration among the criteria keys (in their order).
[[nodiscard]] std::string evaluate_pick(const std::string& narration,
                                        const nlohmann::ordered_json& criteria);

class FakeEvaluate {
  public:
    explicit FakeEvaluate(const FakeOAuth& oauth) : oauth_(oauth) {}

    // Queues the control body's answers; fails, naming the fault, for an answer of no known
    // form (nothing is queued then).
    [[nodiscard]] std::expected<void, std::string> script(const nlohmann::ordered_json& control);
    void clear_script();

    [[nodiscard]] PlatformAnswer handle(const PlatformRequest& request);

  private:
    const FakeOAuth& oauth_;
    mutable std::mutex lock_;
    std::deque<nlohmann::ordered_json> queue_;
    std::chrono::milliseconds default_delay_{0};
};

}  // namespace zorvane::fakes
