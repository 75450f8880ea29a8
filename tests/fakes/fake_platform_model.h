// The model side of the platform double: the language-model proxy's chat completions,
// POST /api/sablewick/chat/completions (text) and /api/sablewick/image/chat/completions
// (files), answered whole (no streaming).
//
// Replies are served in order across both endpoints, the last one repeated; with none
// set, every request gets default_model_payload() in a 200 reply. A reply either carries a
// payload, which is sent as the first choice's content (its JSON text) inside a chat
// completion, or a status and a body sent as they are; it may wait before its head
// (`delay`) or cut its body off halfway and close the connection (`reset`). Every model
// request is recorded by the double like any other; with a request log set, each is also
// appended to that file as one JSON line {"path", "authorization", "body"}.
//
// Any thread; one lock guards the replies and the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvane::fakes {

struct PlatformRequest;
struct PlatformAnswer;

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
    void set_replies(std::vector<ModelReply> replies);
    void set_request_log(std::filesystem::path file);
    // How many model requests arrived.
    [[nodiscard]] std::size_t served() const;

    [[nodiscard]] PlatformAnswer handle_completion(const PlatformRequest& request);

  private:
    mutable std::mutex lock_;
    std::vector<ModelReply> replies_;
    std::size_t served_ = 0;
    std::optional<std::filesystem::path> request_log_;
};

}  // namespace zorvane::fakes
