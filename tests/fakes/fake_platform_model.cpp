#include "tests/fakes/fake_platform_model.h"

#include <chrono>
#include <utility>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

constexpr const char* default_text = "Hello from the platform double.";

[[nodiscard]] std::string event(const std::string& data) { return "data: " + data + "\n\n"; }

[[nodiscard]] PlatformAnswer message_answer(const nlohmann::ordered_json& message, const nlohmann::ordered_json& finish) {
    const nlohmann::ordered_json body{
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"created", 1700000000},
        {"model", "sablewick"},
        {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", finish}}}},
    };
    return PlatformAnswer::json(200, body.dump());
}

}  // namespace

std::expected<void, std::string> FakeModel::script(const nlohmann::ordered_json& answer) {
    const bool known = answer.is_object() &&
                       ((answer.contains("stream") && answer.at("stream").is_array()) || answer.contains("message") ||
                        answer.contains("json") || (answer.contains("status") && answer.at("status").is_number_integer()));
    if (!known) {
        return std::unexpected("a model answer needs \"stream\" (a list), \"message\", \"json\" or \"status\"");
    }
    std::lock_guard guard(lock_);
    script_.push_back(answer);
    return {};
}

void FakeModel::clear_script() {
    std::lock_guard guard(lock_);
    script_.clear();
}

std::string FakeModel::chunk(const nlohmann::ordered_json& delta, const nlohmann::ordered_json& finish) {
    const nlohmann::ordered_json body{
        {"id", "chatcmpl-fake-" + std::to_string(++chunks_)},
        {"object", "chat.completion.chunk"},
        {"created", 1700000000},
        {"model", "sablewick"},
        {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}},
    };
    return event(body.dump());
}

PlatformAnswer FakeModel::handle_completion(const PlatformRequest& request) {
    const auto token = request.bearer_token();
    if (!token || !oauth_.accepts_access_token(*token)) {
        return PlatformAnswer::json(401, R"({"error":{"message":"Unauthorized","type":"invalid_token"}})");
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool streaming = body.is_object() && body.value("stream", false);

    std::lock_guard guard(lock_);
    nlohmann::ordered_json answer;
    if (script_.empty()) {
        if (!streaming) {
            return message_answer({{"role", "assistant"}, {"content", default_text}}, "stop");
        }
        answer = {{"stream",
                   {{{"delta", {{"role", "assistant"}, {"content", default_text}}}}, {{"finish", "stop"}}}}};
    } else {
        answer = std::move(script_.front());
        script_.pop_front();
    }

    if (answer.contains("status")) {
        PlatformAnswer fault = PlatformAnswer::json(answer.at("status").get<int>(), answer.value("body", std::string()));
        fault.content_type = answer.value("contentType", std::string("application/json"));
        if (answer.contains("headers") && answer.at("headers").is_object()) {
            for (const auto& [name, value] : answer.at("headers").items()) {
                fault.headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
            }
        }
        return fault;
    }
    if (answer.contains("json")) {
        return PlatformAnswer::json(200, answer.at("json").dump());
    }
    if (answer.contains("message")) {
        return message_answer(answer.at("message"), answer.value("finish", nlohmann::ordered_json("stop")));
    }
    PlatformAnswer stream;
    stream.content_type = "text/event-stream";
    stream.headers.emplace_back("Cache-Control", "no-cache");
    for (const auto& item : answer.at("stream")) {
        if (item.contains("raw")) {
            stream.stream_parts.push_back(event(item.at("raw").is_string() ? item.at("raw").get<std::string>()
                                                                           : item.at("raw").dump()));
            continue;
        }
        const auto delta = item.contains("delta") ? item.at("delta") : nlohmann::ordered_json::object();
        const auto finish = item.contains("finish") ? item.at("finish") : nlohmann::ordered_json(nullptr);
        stream.stream_parts.push_back(chunk(delta, finish));
    }
    stream.cut_after_parts = answer.value("cut", false);
    if (!stream.cut_after_parts) {
        stream.stream_parts.push_back(event("[DONE]"));
    }
    stream.part_delay = std::chrono::milliseconds(answer.value("delayMs", 0));
    return stream;
}

}  // namespace zorvane::fakes
