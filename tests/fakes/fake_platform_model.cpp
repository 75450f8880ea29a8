/*
 * Answers chat-completion requests from a queue of prepared replies and falls back to built-in
 * answers when no entry fits. set_replies and script fill the queue with two kinds of entry;
 * handle_completion counts and logs the request, checks the token, picks an entry and turns it
 * into a JSON answer or a list of server-sent event parts. Without a fitting entry, a SAX reader
 * scans the top level of the request body to choose between a structured payload, a plain message
 * and a stream. One mutex guards the queue, the counters and the log path.
 */
#include "tests/fakes/fake_platform_model.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {
namespace {

constexpr const char* default_text = "Hello from the platform double.";

// The blank line ends a server-sent event, so the data has to be a single line. dump() without
// indentation gives that, since it escapes line breaks inside texts.
[[nodiscard]] std::string event(const std::string& data) {
    return "data: " + data + "\n\n";
}

[[nodiscard]] PlatformAnswer message_answer(const nlohmann::ordered_json& message,
                                            const nlohmann::ordered_json& finish) {
    // The extra pair of braces around the choice makes "choices" an array with one object; without
    // it, the key-value pairs would become the object itself.
    const nlohmann::ordered_json body{
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"created", 1700000000},
        {"model", "sablewick"},
        {"choices", {{{"index", 0}, {"message", message}, {"finish_reason", finish}}}},
    };
    return PlatformAnswer::json(200, body.dump());
}

// A payload takes precedence over the body. It is dumped to text and becomes the message's
// content, so the client has to parse JSON a second time to reach it.
[[nodiscard]] PlatformAnswer reply_answer(const ModelReply& reply) {
    PlatformAnswer answer;
    answer.status = reply.status;
    answer.content_type = reply.content_type;
    answer.body = reply.payload ? chat_completion_body(reply.payload->dump()) : reply.body;
    answer.delay = reply.delay;
    answer.reset = reply.reset;
    return answer;
}

// What the request asks for, read from its top-level members only. Extraction requests
// carry whole files (tens of megabytes), so the body is walked without building a tree.
struct RequestShape {
    bool streaming = false;
    bool structured = false;
};

// Counts open objects and arrays, so depth 1 means directly inside the root. For {"stream":true}
// the key arrives at depth 1 and the boolean sets streaming; in {"options":{"stream":true}} both
// arrive at depth 2 and are ignored. The reader writes through a reference, so the shape must
// outlive it.
class ShapeReader : public nlohmann::json::json_sax_t {
  public:
    explicit ShapeReader(RequestShape& shape) : shape_(shape) {}

    bool null() override { return true; }
    bool boolean(bool value) override {
        if (depth_ == 1 && key_ == "stream") {
            shape_.streaming = value;
        }
        return true;
    }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            // The key alone counts, whatever its value, and once set the flag stays set for the
            // rest of the body.
            shape_.structured = shape_.structured || name == "response_format";
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Drops what was read before the error, and false ends the parse: a body cut off after
        // "stream":true does not count as streaming.
        shape_ = {};
        return false;
    }

  private:
    bool enter() {
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    RequestShape& shape_;
    std::size_t depth_ = 0;
    std::string key_;
};

// A body that is not valid JSON gives the empty shape, and handle_completion then answers it with
// the plain message.
[[nodiscard]] RequestShape request_shape(const std::string& body) {
    RequestShape shape;
    ShapeReader reader(shape);
    if (!nlohmann::json::sax_parse(body, &reader)) {
        return {};
    }
    return shape;
}

}  // namespace

ModelReply ModelReply::with_payload(nlohmann::json payload) {
    ModelReply reply;
    reply.payload = std::move(payload);
    return reply;
}

// The body goes out as given, without the chat-completion wrapping that a payload gets.
ModelReply ModelReply::raw(int status, std::string body, std::string content_type) {
    ModelReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

// The values agree with each other and with fullText: 18 percent of 1000 is 180, and 1000 + 180 =
// 1180; "20240415" is the 15-04-2024 of the text. Change them together.
nlohmann::json default_model_payload() {
    return nlohmann::json{
        {"docType", "invoice"},
        {"fullText", "TAX INVOICE\nInvoice No. INV-0042\nDate 15-04-2024\nTotal 1,180.00"},
        {"pageCount", 1},
        {"confidence", 0.75},
        {"fields",
         {{"vendorName", "Initech Supplies"},
          {"vendorGstin", "27AAACI1234F1Z5"},
          {"documentNumber", "INV-0042"},
          {"documentDate", "20240415"},
          {"dueDate", nullptr},
          {"currency", "INR"},
          {"subtotal", 1000},
          {"taxAmount", 180},
          {"totalAmount", 1180},
          {"taxBreakup", {{{"head", "IGST"}, {"rate", 18}, {"amount", 180}}}},
          {"hsnOrSac", {"9983"}},
          {"periodFrom", nullptr},
          {"periodTo", nullptr}}}};
}

std::string chat_completion_body(const std::string& content) {
    const nlohmann::json body{
        {"id", "chatcmpl-fake"},
        {"object", "chat.completion"},
        {"model", "sablewick"},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", content}}},
           {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 20}, {"total_tokens", 30}}}};
    return body.dump();
}

std::expected<std::vector<ModelReply>, std::string> read_model_replies(
    const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::unexpected("cannot open " + file.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, broken JSON yields a discarded value, which is not an array either, so
    // both cases end in the error below.
    const auto list = nlohmann::json::parse(text.str(), nullptr, false);
    if (!list.is_array()) {
        return std::unexpected(file.string() + " is not a JSON array");
    }
    std::vector<ModelReply> replies;
    for (const auto& item : list) {
        if (!item.is_object()) {
            return std::unexpected(file.string() + ": every reply must be an object");
        }
        // Each member has a default, so an empty object {} becomes a 200 with an empty body and
        // the JSON content type.
        ModelReply reply;
        reply.status = item.value("status", 200);
        if (item.contains("payload")) {
            reply.payload = item["payload"];
        } else {
            reply.body = item.value("body", std::string());
        }
        reply.content_type = item.value("contentType", std::string("application/json"));
        reply.delay = std::chrono::milliseconds(item.value("delayMs", 0));
        reply.reset = item.value("reset", false);
        replies.push_back(std::move(reply));
    }
    return replies;
}

void FakeModel::set_replies(std::vector<ModelReply> replies) {
    // Replaces the whole queue, scripted answers included, and restarts the count, so served()
    // tells the requests since this call.
    std::lock_guard guard(lock_);
    queue_.clear();
    for (auto& reply : replies) {
        queue_.emplace_back(std::move(reply));
    }
    served_ = 0;
}

std::expected<void, std::string> FakeModel::script(const nlohmann::ordered_json& answer) {
    // Checked here because handle_completion takes the text by pointer and dereferences it without
    // a further test.
    if (answer.is_object() && answer.contains("when") && !answer.at("when").is_string()) {
        return std::unexpected("\"when\" must be a text");
    }
    // At least one of these must be present: scripted_answer tries status, json and message in
    // turn and then reads "stream" without asking whether it exists.
    const bool known = answer.is_object() &&
                       ((answer.contains("stream") && answer.at("stream").is_array()) ||
                        answer.contains("message") || answer.contains("json") ||
                        (answer.contains("status") && answer.at("status").is_number_integer()));
    if (!known) {
        return std::unexpected(
            "a model answer needs \"stream\" (a list), \"message\", \"json\" or \"status\"");
    }
    std::lock_guard guard(lock_);
    queue_.emplace_back(answer);
    return {};
}

// Removes entries of both kinds but keeps the served count; requests after this get the built-in
// answers until the queue is filled again.
void FakeModel::clear_script() {
    std::lock_guard guard(lock_);
    queue_.clear();
}

void FakeModel::set_request_log(std::filesystem::path file) {
    std::lock_guard guard(lock_);
    request_log_ = std::move(file);
}

std::size_t FakeModel::served() const {
    std::lock_guard guard(lock_);
    return served_;
}

// The counter runs on across streams, so no two chunks share an id. It changes without locking
// here, because handle_completion already holds the lock when it builds a stream.
std::string FakeModel::chunk(const nlohmann::ordered_json& delta,
                             const nlohmann::ordered_json& finish) {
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
    std::lock_guard guard(lock_);
    // Counting and logging come before the token check, so refused requests show up in both.
    ++served_;
    if (request_log_) {
        const nlohmann::json line{{"path", request.path},
                                  {"authorization", request.header("authorization").value_or("")},
                                  {"body", request.body}};
        std::ofstream log(*request_log_, std::ios::app);
        // By default dump() throws on invalid UTF-8; the replace handler substitutes such bytes,
        // so a request body of any content can be logged. Line breaks are escaped, which keeps one
        // request on one line.
        log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }

    const auto token = request.bearer_token();
    if (!token || !oauth_.accepts_access_token(*token)) {
        return PlatformAnswer::json(
            401, R"({"error":{"message":"Unauthorized","type":"invalid_token"}})");
    }

    // A scripted answer with "when" waits for the first request whose body holds its text;
    // the others are served in order.
    const auto waits_for = [](const Answer& entry) -> const std::string* {
        const auto* scripted = std::get_if<nlohmann::ordered_json>(&entry);
        return scripted != nullptr && scripted->contains("when")
                   ? scripted->at("when").get_ptr<const std::string*>()
                   : nullptr;
    };
    // The search runs over the raw request body, so a "when" with a quote or a line break must be
    // written as it looks inside JSON text. Among several matches, the earliest in the queue wins.
    auto chosen = std::find_if(queue_.begin(), queue_.end(), [&](const Answer& entry) {
        const auto* when = waits_for(entry);
        return when != nullptr && request.body.find(*when) != std::string::npos;
    });
    // Waiting entries do not block those behind them: with one waiting for "x" followed by B, a
    // request without "x" gets B and the first stays queued.
    if (chosen == queue_.end()) {
        chosen = std::find_if(queue_.begin(), queue_.end(),
                              [&](const Answer& entry) { return waits_for(entry) == nullptr; });
    }
    // Reached with an empty queue and also when it holds only entries whose text did not occur.
    if (chosen == queue_.end()) {
        const auto shape = request_shape(request.body);
        // Tested before streaming, so a request with response_format and "stream":true gets one
        // JSON body and no event stream.
        if (shape.structured) {
            return reply_answer(ModelReply::with_payload(default_model_payload()));
        }
        if (!shape.streaming) {
            return message_answer({{"role", "assistant"}, {"content", default_text}}, "stop");
        }
        return scripted_answer({{"stream",
                                 {{{"delta", {{"role", "assistant"}, {"content", default_text}}}},
                                  {{"finish", "stop"}}}}});
    }
    // The answer is built before the erase because reply points into the queue. The last entry
    // left is not erased, so replies A and B are served as A, B, B and so on.
    if (const auto* reply = std::get_if<ModelReply>(&*chosen)) {
        auto answer = reply_answer(*reply);
        if (queue_.size() > 1) {
            queue_.erase(chosen);
        }
        return answer;
    }
    // Moved out first, since the erase destroys the entry. Unlike a ModelReply, a scripted answer
    // is used once even when it is the last in the queue.
    const auto scripted = std::get<nlohmann::ordered_json>(std::move(*chosen));
    queue_.erase(chosen);
    return scripted_answer(scripted);
}

// The first member found decides, in the order status, json, message, stream: an answer with both
// "status" and "json" goes out as the status answer.
PlatformAnswer FakeModel::scripted_answer(const nlohmann::ordered_json& answer) {
    if (answer.contains("status")) {
        PlatformAnswer fault = PlatformAnswer::json(answer.at("status").get<int>(),
                                                    answer.value("body", std::string()));
        fault.content_type = answer.value("contentType", std::string("application/json"));
        if (answer.contains("headers") && answer.at("headers").is_object()) {
            for (const auto& [name, value] : answer.at("headers").items()) {
                // Texts are taken without quotes, which dump() would add; other values are dumped,
                // so the number 30 becomes "30".
                fault.headers.emplace_back(
                    name, value.is_string() ? value.get<std::string>() : value.dump());
            }
        }
        return fault;
    }
    if (answer.contains("json")) {
        return PlatformAnswer::json(200, answer.at("json").dump());
    }
    if (answer.contains("message")) {
        return message_answer(answer.at("message"),
                              answer.value("finish", nlohmann::ordered_json("stop")));
    }
    PlatformAnswer stream;
    stream.content_type = "text/event-stream";
    stream.headers.emplace_back("Cache-Control", "no-cache");
    for (const auto& item : answer.at("stream")) {
        // Sent as the event's data without the chunk envelope, so a script can produce data that
        // is no valid chunk. A delta or finish in the same item is ignored.
        if (item.contains("raw")) {
            stream.stream_parts.push_back(event(item.at("raw").is_string()
                                                    ? item.at("raw").get<std::string>()
                                                    : item.at("raw").dump()));
            continue;
        }
        const auto delta =
            item.contains("delta") ? item.at("delta") : nlohmann::ordered_json::object();
        // Null unless the item names one, which marks the chunk as not the last of its choice.
        const auto finish =
            item.contains("finish") ? item.at("finish") : nlohmann::ordered_json(nullptr);
        stream.stream_parts.push_back(chunk(delta, finish));
    }
    // A cut stream leaves out the closing "[DONE]", so the client sees it end without the usual
    // terminator.
    stream.cut_after_parts = answer.value("cut", false);
    if (!stream.cut_after_parts) {
        stream.stream_parts.push_back(event("[DONE]"));
    }
    stream.part_delay = std::chrono::milliseconds(answer.value("delayMs", 0));
    return stream;
}

}  // namespace zorvane::fakes
