/*
 * Answers evaluation requests either from a queue of scripted answers or by matching the narration
 * against the criteria keys. The control side fills the queue through `script`; each accepted
 * request then takes at most one answer out of it, and falls back to `evaluate_pick` when none
 * fits. Queue and default delay are shared between threads and are touched only under the lock. A
 * delay is written into the answer and not waited for here.
 */
#include "tests/fakes/fake_platform_evaluate.h"

#include <algorithm>
#include <utility>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_platform_oauth.h"

namespace zorvane::fakes {
namespace {

using Json = nlohmann::ordered_json;

// Changes ASCII letters only; other bytes, such as those of UTF-8 text, stay as they are.
[[nodiscard]] std::string lowered(std::string text) {
    for (auto& c : text) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

// Carries `error` alone, without the `data` key that the organization handlers' envelope has.
[[nodiscard]] PlatformAnswer error_answer(int status, const std::string& message) {
    return PlatformAnswer::json(status, Json{{"error", {{"message", message}}}}.dump());
}

// With `json` present `status` is not looked at, since the answer is then a 200. Even `json: null`
// counts as present.
[[nodiscard]] bool known_answer(const Json& answer) {
    if (!answer.is_object()) {
        return false;
    }
    if (answer.contains("when") && !answer.at("when").is_string()) {
        return false;
    }
    if (answer.contains("delayMs") && !answer.at("delayMs").is_number_integer()) {
        return false;
    }
    return answer.contains("json") ||
           (answer.contains("status") && answer.at("status").is_number_integer());
}

// Expects an answer that passed `known_answer`: without `json` there is an integer `status` to
// read.
[[nodiscard]] PlatformAnswer scripted_answer(const Json& answer) {
    if (answer.contains("json")) {
        return PlatformAnswer::json(200, answer.at("json").dump());
    }
    // The body is sent as the text it is, not dumped as JSON, so a fault can carry a page or
    // broken JSON under its own content type.
    PlatformAnswer fault = PlatformAnswer::json(answer.at("status").get<int>(),
                                                answer.value("body", std::string()));
    fault.content_type = answer.value("contentType", std::string("application/json"));
    return fault;
}

}  // namespace

// Words are found as substrings and in any order: "Bank_Charges" fits "charges of the bank", and
// "Rent" would also fit "current". When several keys fit, the first in the request's order wins,
// which is why the criteria are an ordered JSON object.
std::string evaluate_pick(const std::string& narration, const Json& criteria) {
    const std::string text = lowered(narration);
    for (const auto& [key, description] : criteria.items()) {
        if (key == "none") {
            continue;
        }
        // Starts false so that a key without any word, such as "_", is not picked.
        bool all = false;
        std::size_t start = 0;
        while (start <= key.size()) {
            const auto end = std::min(key.find('_', start), key.size());
            const std::string word = lowered(key.substr(start, end - start));
            if (!word.empty()) {
                if (text.find(word) == std::string::npos) {
                    // An earlier word may have set this to true: with "Office_Rent" and "office
                    // chairs", "office" is found and "rent" is not.
                    all = false;
                    break;
                }
                all = true;
            }
            start = end + 1;
        }
        if (all) {
            return key;
        }
    }
    return "none";
}

std::expected<void, std::string> FakeEvaluate::script(const Json& control) {
    if (!control.is_object() || !control.contains("answers") || !control.at("answers").is_array()) {
        return std::unexpected("answers must be a list");
    }
    // All answers are checked before any is queued, so one bad answer leaves the queue as it was.
    for (const auto& answer : control.at("answers")) {
        if (!known_answer(answer)) {
            return std::unexpected(
                "an evaluate answer needs \"json\" or \"status\"; \"when\" is a text and "
                "\"delayMs\" a whole number");
        }
    }
    std::lock_guard guard(lock_);
    for (const auto& answer : control.at("answers")) {
        queue_.push_back(answer);
    }
    // Without this key, or with one that is not an integer, the earlier default stays. An empty
    // `answers` list can be used to change the delay alone.
    if (control.contains("defaultDelayMs") && control.at("defaultDelayMs").is_number_integer()) {
        default_delay_ = std::chrono::milliseconds(control.at("defaultDelayMs").get<int>());
    }
    return {};
}

void FakeEvaluate::clear_script() {
    std::lock_guard guard(lock_);
    queue_.clear();
    default_delay_ = std::chrono::milliseconds(0);
}

PlatformAnswer FakeEvaluate::handle(const PlatformRequest& request) {
    const auto token = request.bearer_token();
    if (!token || !oauth_.accepts_access_token(*token)) {
        return error_answer(401, "Unauthorized");
    }
    const auto body = Json::parse(request.body, nullptr, false);
    // The order matters: each `contains` guards the `at` after it, which throws for a missing key.
    const bool readable = body.is_object() && body.contains("state") && body.at("state").is_object() &&
                          body.contains("questions") && body.at("questions").is_object() &&
                          body.at("questions").contains("ledger") &&
                          body.at("questions").at("ledger").is_object() &&
                          body.at("questions").at("ledger").contains("criteria") &&
                          body.at("questions").at("ledger").at("criteria").is_object();
    if (!readable) {
        return error_answer(400, "state and questions.ledger.criteria are required");
    }

    // Taken after the checks, so a refused request uses up no scripted answer. Held through search
    // and removal, so two requests at once cannot get the same one.
    std::lock_guard guard(lock_);
    // Searches the raw body, so the text may match a key or any value, and must be written as the
    // request escapes it.
    const auto waits_for_this = [&request](const Json& answer) {
        return answer.contains("when") &&
               request.body.find(answer.at("when").get<std::string>()) != std::string::npos;
    };
    auto chosen = std::find_if(queue_.begin(), queue_.end(), waits_for_this);
    // Answers whose text did not match are passed over and stay queued for a later request.
    if (chosen == queue_.end()) {
        chosen = std::find_if(queue_.begin(), queue_.end(),
                              [](const Json& answer) { return !answer.contains("when"); });
    }
    PlatformAnswer answer;
    std::chrono::milliseconds delay = default_delay_;
    if (chosen != queue_.end()) {
        // Moved out first, because the erase destroys the element.
        const Json scripted = std::move(*chosen);
        queue_.erase(chosen);
        answer = scripted_answer(scripted);
        // A `delayMs` of 0 counts as given and overrides the default delay.
        if (scripted.contains("delayMs")) {
            delay = std::chrono::milliseconds(scripted.at("delayMs").get<int>());
        }
    } else {
        const auto& state = body.at("state");
        // A missing narration, or one that is not a text, is treated as empty, which leads to
        // "none".
        const std::string narration =
            state.contains("narration") && state.at("narration").is_string()
                ? state.at("narration").get<std::string>()
                : std::string();
        const std::string choice =
            evaluate_pick(narration, body.at("questions").at("ledger").at("criteria"));
        // The token count is the body's length in bytes divided by 4 and rounded down: 250 bytes
        // give 62.
        const Json result{
            {"answers",
             {{"ledger",
               {{"type", "choice"}, {"choice", choice}, {"probabilities", {{choice, 0.9}}}}}}},
            {"durationMs", 20},
            {"usage", {{"inputTokens", request.body.size() / 4}}},
        };
        answer = PlatformAnswer::json(200, result.dump());
    }
    answer.delay = delay;
    return answer;
}

}  // namespace zorvane::fakes
