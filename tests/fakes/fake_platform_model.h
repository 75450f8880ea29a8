// The model proxy of the platform double: POST "/api/sablewick/chat/completions" and
// "/api/sablewick/image/chat/completions", which speak the OpenAI chat-completions
// protocol for the signed-in user (a bearer token the double issued, else 401).
//
// Answers come from one script queue that tests fill (first in first out, both endpoints
// share it). A scripted answer is a JSON object of one of these forms:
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
// With an empty queue a streaming request gets one short text ("Hello from the platform
// double.") and finish "stop"; a non-streaming one the same text as a message.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;
class FakeOAuth;

class FakeModel {
  public:
    explicit FakeModel(const FakeOAuth& oauth) : oauth_(oauth) {}

    // Queues one scripted answer; fails, naming the fault, for an answer of no known form.
    [[nodiscard]] std::expected<void, std::string> script(const nlohmann::ordered_json& answer);
    void clear_script();

    [[nodiscard]] PlatformAnswer handle_completion(const PlatformRequest& request);

  private:
    [[nodiscard]] std::string chunk(const nlohmann::ordered_json& delta, const nlohmann::ordered_json& finish);

    const FakeOAuth& oauth_;
    std::mutex lock_;
    std::deque<nlohmann::ordered_json> script_;
    std::uint64_t chunks_ = 0;
};

}  // namespace zorvane::fakes
