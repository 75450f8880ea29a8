// `pdf_vision_ocr` run as `zorvane call` runs it, against the platform double with a
// stored session.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/auth/stored_session.h"
#include "src/platform/path_grants.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/command_fixture.h"
#include "tests/support/double_session.h"
#include "tests/support/file_text.h"

namespace zorvane::processing {
namespace {

class PdfVisionOcrCommand : public testing::CommandFixture {
  protected:
    void SetUp() override {
        CommandFixture::SetUp();
        auto started = fakes::FakePlatform::start();
        ASSERT_TRUE(started.has_value());
        platform = std::move(*started);
        context->extraction_client.total_timeout = std::chrono::seconds(10);
        invoice = files.path() / "invoice.pdf";
        testing::write_file(invoice, "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
    }

    // A session the double issued; `expires_in_ms` from now (negative: already due).
    void sign_in(std::int64_t expires_in_ms = 3'600'000) {
        const auth::StoredSession session =
            testing::session_from_double(*platform, context->auth.wall_clock_ms() + expires_in_ms);
        ASSERT_TRUE(auth::save_stored_session({context->auth, context->folders->data}, session));
        access_token = session.access_token;
    }

    std::string call_with_path(const std::string& path) {
        return call("pdf_vision_ocr", nlohmann::json{{"path", path}}.dump());
    }

    testing::TempFolder files;
    std::filesystem::path invoice;
    std::unique_ptr<fakes::FakePlatform> platform;
    std::string access_token;
};

TEST_F(PdfVisionOcrCommand, SendsTheFileAsAPdfAndAnswersWhatTheModelRead) {
    sign_in();
    const std::string reply = call_with_path(invoice.string());
    const auto result = nlohmann::json::parse(reply, nullptr, false);
    ASSERT_TRUE(result.is_object()) << reply;
    EXPECT_TRUE(reply.starts_with(R"({"filename":"invoice.pdf","docType":"invoice","fullText":")")) << reply;
    EXPECT_NE(reply.find(R"(,"confidence":0.75,"ms":)"), std::string::npos) << reply;
    EXPECT_EQ(result["fields"]["documentNumber"], "INV-0042");
    EXPECT_EQ(result["fields"]["totalAmount"], 1180);

    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/sablewick/image/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + access_token);
    const auto body = nlohmann::json::parse(requests[0].body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"messages", "model", "response_format", "temperature"}));
    EXPECT_TRUE(requests[0].body.starts_with(R"({"messages":)"));
    EXPECT_NE(requests[0].body.find(R"(,"temperature":0})"), std::string::npos);
    EXPECT_EQ(body["model"], "sablewick");
    const auto& part = body["messages"][1]["content"][1];
    EXPECT_EQ(part["type"], "file");
    EXPECT_EQ(part["file"]["filename"], "invoice.pdf");
    EXPECT_TRUE(part["file"]["file_data"].get<std::string>().starts_with("data:application/pdf;base64,JVBERi0"));
}

TEST_F(PdfVisionOcrCommand, SignedOutAndModelFailures) {
    EXPECT_EQ(call_with_path(invoice.string()),
              "error: Sign in to use the vision model (Not signed in).");
    sign_in();
    const std::string long_body(1000, 'u');
    platform->model().set_replies({fakes::ModelReply::raw(503, long_body)});
    EXPECT_EQ(call_with_path(invoice.string()),
              "error: Vision model: Model HTTP 503: " + long_body.substr(0, 300) + "\u2026");
}

TEST_F(PdfVisionOcrCommand, UnreadablePathsFailBeforeAnyTokenIsAsked) {
    // A session that is due: asking for a token would refresh it at the double.
    sign_in(-1000);
    const auto fifo = files.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = files.path() / "large.pdf";
    testing::write_file(large, "");
    std::filesystem::resize_file(large, 26'214'401);
    const auto missing = (files.path() / "missing.pdf").string();
    EXPECT_EQ(call_with_path(missing),
              "error: Could not read " + missing + ": No such file or directory (os error 2)");
    EXPECT_EQ(call_with_path(files.path().string()),
              "error: Could not read " + files.path().string() + ": Is a directory (os error 21)");
    EXPECT_EQ(call_with_path(fifo.string()), "error: Could not read " + fifo.string() + ": not a regular file");
    EXPECT_EQ(call_with_path(large.string()),
              "error: Could not read " + large.string() +
                  ": the file is larger than 26214400 bytes (26214401 bytes)");
    EXPECT_EQ(call_with_path(""), "error: Could not read : No such file or directory (os error 2)");
    // Read up to the NUL, this would be the invoice: a path holding one is refused whole.
    const std::string cut = invoice.string() + std::string(1, '\0') + "/../other.pdf";
    EXPECT_EQ(call_with_path(cut), "error: Could not read " + invoice.string() +
                                       "\\u0000/../other.pdf: a path cannot hold a NUL character");
    EXPECT_EQ(platform->requests().size(), 0u);
}

TEST_F(PdfVisionOcrCommand, FromThePageOnlyAChosenFileIsRead) {
    sign_in();
    platform::PathGrants grants;
    context->grants = &grants;
    EXPECT_EQ(call_with_path(invoice.string()),
              "error: Could not read " + invoice.string() + ": this path was not chosen in this session");
    EXPECT_EQ(platform->requests().size(), 0u);
    grants.grant_file(invoice);
    EXPECT_TRUE(call_with_path(invoice.string()).starts_with(R"({"filename":"invoice.pdf")"));
    context->grants = nullptr;
}

}  // namespace
}  // namespace zorvane::processing
