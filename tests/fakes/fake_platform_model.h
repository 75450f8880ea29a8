// The model proxy of the platform double: POST "/api/sablewick/chat/completions" (text),
// "/api/sablewick/image/chat/completions" (files) and
// "/api/sablewick/vercel-gateway/chat/completions" (the gateway's), which speak the OpenAI
// chat-completions protocol for the signed-in user (a bearer token the double issued, else
// 401).
//
// Answers come from one queue that both endpoints share, first in first out. Two kinds of
// answer go into it:
// - A reply (`ModelReply`, set from C++ with set_replies() or from a --completions file),
//   answered whole: a payload, sent as the first choice's content (its JSON text) inside a
//   chat completion, or a status and a body sent as they are; it may wait before its head
//   (`delay`) or cut its body off halfway and close the connection (`reset`). The last
//   reply in the queue stays there and is served again to every later request.
// - A scripted answer (script(), or POST /__control/model-script from a test that runs the
//   double as a process), served once. It is a JSON object of one of these forms:
//   {"stream": [item, ...], "delayMs": N, "cut": true|false}
//       a streamed answer (text/event-stream): each item becomes one "data:" event, then
//       "data: [DONE]" — unless "cut", which drops the connection after the last item.
//       "delayMs" is waited before each event (a slow stream, for stopping). An item is
//       {"delta": {...}, "finish": "stop"|"tool_calls"|...} (wrapped into a
//       chat.completion.chunk with one choice; either member may be left out) or
//       {"raw": "text"} (sent as the event's data as it is: a malformed chunk).
//   {"message": {...}, "finish": "stop"}   a non-streamed answer with that message.
//   {"json": any}                          a 200 answer with exactly that JSON body.
//   {"status": N, "body": "text", "contentType": "...", "headers": {"Retry-After": "1"}}
//                                          a fault (401, 429, 500, 400 with a body, ...).
//   Any of them may carry "when": "text": it then waits for the first request whose body
//   holds that text (so concurrent requests each get their own); answers without it are
//   served in order to the requests no waiting answer claims.
// With an empty queue the answer follows what was asked: a request for a structured answer
// (one with "response_format", as document extraction sends) gets default_model_payload()
// in a 200 chat completion; any other gets one short text ("Hello from the platform
// double.") and finish "stop", streamed when the request has "stream": true, else as a
// message.
//
// Every model request is recorded by the double like any other; with a request log set,
// each is also appended to that file as one JSON line {"path", "authorization", "body"}.
//
// Any thread; one lock guards the queue and the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

struct ModelReply {
    int status = 200;
    // Sent as the first choice's content; when absent, `body` is sent as it is.
    std::optional<nlohmann::json> payload;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    bool reset = false;

    [[nodiscard]] static ModelReply with_payload(nlohmann::json payload);
    [[nodiscard]] static ModelReply raw(int status, std::string body,
                                        std::string content_type = "application/json");
};

// {"docType":"invoice","fullText":...,"pageCount":1,"confidence":0.75,"fields":{...}}
[[nodiscard]] nlohmann::json default_model_payload();

// A chat completion whose first choice's content is `content` (as given, any text).
[[nodiscard]] std::string chat_completion_body(const std::string& content);

// The --completions file: a JSON array of {"status":200,"payload":{...}} or
// {"status":N,"body":"..."}, each optionally with "delayMs", "reset": true and
// "contentType".
[[nodiscard]] std::expected<std::vector<ModelReply>, std::string> read_model_replies(
    const std::filesystem::path& file);

class FakeModel {
  public:
    explicit FakeModel(const FakeOAuth& oauth) : oauth_(oauth) {}

    // Replaces the whole queue with these replies (the last one repeated).
    void set_replies(std::vector<ModelReply> replies);
    // Queues one scripted answer after those already queued; fails, naming the fault, for an
    // answer of no known form.
    [[nodiscard]] std::expected<void, std::string> script(const nlohmann::ordered_json& answer);
    // Empties the queue, replies and scripted answers alike.
    void clear_script();
    void set_request_log(std::filesystem::path file);
    // How many model requests arrived since the replies were last set.
    [[nodiscard]] std::size_t served() const;

    [[nodiscard]] PlatformAnswer handle_completion(const PlatformRequest& request);

  private:
    using Answer = std::variant<ModelReply, nlohmann::ordered_json>;

    [[nodiscard]] PlatformAnswer scripted_answer(const nlohmann::ordered_json& answer);
    [[nodiscard]] std::string chunk(const nlohmann::ordered_json& delta,
                                    const nlohmann::ordered_json& finish);

    const FakeOAuth& oauth_;
    mutable std::mutex lock_;
    std::deque<Answer> queue_;
    std::size_t served_ = 0;
    std::uint64_t chunks_ = 0;
    std::optional<std::filesystem::path> request_log_;
};

}  // namespace zorvane::fakes
