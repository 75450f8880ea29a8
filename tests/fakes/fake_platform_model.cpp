#include "tests/fakes/fake_platform_model.h"

#include <fstream>
#include <sstream>

#include "tests/fakes/fake_platform.h"

namespace zorvane::fakes {

ModelReply ModelReply::with_payload(nlohmann::json payload) {
    ModelReply reply;
    reply.payload = std::move(payload);
    return reply;
}

ModelReply ModelReply::raw(int status, std::string body, std::string content_type) {
    ModelReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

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
    const auto list = nlohmann::json::parse(text.str(), nullptr, false);
    if (!list.is_array()) {
        return std::unexpected(file.string() + " is not a JSON array");
    }
    std::vector<ModelReply> replies;
    for (const auto& item : list) {
        if (!item.is_object()) {
            return std::unexpected(file.string() + ": every reply must be an object");
        }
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
    std::lock_guard guard(lock_);
    replies_ = std::move(replies);
    served_ = 0;
}

void FakeModel::set_request_log(std::filesystem::path file) {
    std::lock_guard guard(lock_);
    request_log_ = std::move(file);
}

std::size_t FakeModel::served() const {
    std::lock_guard guard(lock_);
    return served_;
}

PlatformAnswer FakeModel::handle_completion(const PlatformRequest& request) {
    ModelReply reply;
    {
        std::lock_guard guard(lock_);
        if (replies_.empty()) {
            reply = ModelReply::with_payload(default_model_payload());
        } else {
            reply = replies_[std::min(served_, replies_.size() - 1)];
        }
        ++served_;
        if (request_log_) {
            const nlohmann::json line{{"path", request.path},
                                      {"authorization", request.header("authorization").value_or("")},
                                      {"body", request.body}};
            std::ofstream log(*request_log_, std::ios::app);
            log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        }
    }
    PlatformAnswer answer;
    answer.status = reply.status;
    answer.content_type = reply.content_type;
    answer.body = reply.payload ? chat_completion_body(reply.payload->dump()) : reply.body;
    answer.delay = reply.delay;
    answer.reset = reply.reset;
    return answer;
}

}  // namespace zorvane::fakes
