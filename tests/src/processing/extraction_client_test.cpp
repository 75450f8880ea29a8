// The extraction client against the platform double: what it sends (golden bodies), and
// how each kind of answer becomes a result or an error with its permanent mark.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/processing/extraction_client.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/closed_port.h"
#include "tests/support/file_text.h"

namespace zorvane::processing {
namespace {

using fakes::ModelReply;

// Expected request bodies live here as text files; a test names just the file and expect_golden
// joins the two.
const std::filesystem::path golden_dir = ZORVANE_LAYOUT_GOLDEN_DIR;
// Distinctive enough that finding it in an error message means the client put it there. The table
// test below searches for it in each message.
constexpr std::string_view token = "tok-SECRET-123";

// Compares text with a stored file. In update mode the file is overwritten first and then read
// back, so the comparison passes whatever the text is. A run in that mode shows nothing about
// correctness; the changed files must be read by a person.
void expect_golden(const std::string& name, const std::string& text) {
    const auto path = golden_dir / name;
    // The test is for null alone, so setting the variable to an empty value or to 0 also rewrites
    // the files.
    if (std::getenv("ZORVANE_UPDATE_GOLDEN") != nullptr) {
        testing::write_file(path, text);
    }
    EXPECT_EQ(text, testing::read_file(path)) << path;
}

std::string reply_body(const std::string& content) { return fakes::chat_completion_body(content); }

// Googletest builds a new fixture for each test, so every test starts with its own double and an
// empty request log. The exact request counts below depend on that.
class ExtractionClient : public ::testing::Test {
  protected:
    void SetUp() override {
        auto started = fakes::FakePlatform::start();
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use
        // a null platform.
        ASSERT_TRUE(started.has_value());
        platform = std::move(*started);
        context.api_origin = platform->origin();
        // The double's model proxy lets only tokens it knows through.
        platform->oauth().accept_access_token(token);
        context.access_token = std::string(token);
        // Long limits for a local exchange. A test that wants a time-out shortens its own copy and
        // leaves these as they are.
        settings.connect_timeout = std::chrono::seconds(5);
        settings.total_timeout = std::chrono::seconds(10);
    }

    std::unique_ptr<fakes::FakePlatform> platform;
    ExtractionRequestContext context;
    ExtractionClientSettings settings;
};

TEST_F(ExtractionClient, SendsTheTextRequestWithMetadata) {
    context.organization_id = "org-9";
    context.document_id = "doc-1";
    // The line break and the quotes make the golden comparison cover JSON escaping of the document
    // text. No reply was queued, so the double's default answer has to read as a success.
    const auto result = extract_fields_from_text(context, "Invoice 42\nTotal \"1,180.00\"", "bill.pdf",
                                                 settings);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/sablewick/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + std::string(token));
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // The golden file pins the body byte for byte, including key order and spacing. The parsed
    // checks after it do not come from the file, so they still hold the client to fixed values
    // when the file is regenerated.
    expect_golden("text_request_with_metadata.json", requests[0].body);
    const auto body = nlohmann::json::parse(requests[0].body);
    // size() counts UTF-8 bytes. Editing the first message's text means changing this number as
    // well as the golden file.
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().size(), 774u);
    EXPECT_EQ(body["metadata"], (nlohmann::json{{"documentId", "doc-1"}, {"organizationId", "org-9"}}));
}

TEST_F(ExtractionClient, APngNamedPdfGoesAsAPdfFilePart) {
    // The explicit length is needed because the data holds NUL bytes: without it the string would
    // end at the first one, after 8 bytes instead of 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The three hints disagree: the bytes and the declared type say PNG, the name says PDF. The
    // name wins, and its upper-case extension still counts.
    const auto result = extract_fields_from_file(context, png, "image/png", "scan.PDF", settings);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 1u);
    // A PDF part goes to the image address too; the address follows from sending a file, not from
    // the kind of part.
    EXPECT_EQ(requests[0].path, "/api/sablewick/image/chat/completions");
    expect_golden("png_named_pdf_request.json", requests[0].body);
    const auto body = nlohmann::json::parse(requests[0].body);
    // This test sets neither id, and the key is then left out altogether instead of being sent as
    // null or an empty object.
    EXPECT_FALSE(body.contains("metadata"));
    // 16 bytes are five groups of three and one byte over, hence 24 base64 characters ending in
    // two padding signs. The label says PDF while the data is the PNG unchanged.
    EXPECT_EQ(body["messages"][1]["content"][1]["file"]["file_data"],
              "data:application/pdf;base64,iVBORw0KGgoAAAANSUhEUg==");
}

TEST_F(ExtractionClient, AnImageGoesAsAnImagePartAndAnEmptyFileIsStillSent) {
    ASSERT_TRUE(extract_fields_from_file(context, "", "image/png", "a.png", settings).has_value());
    // The name has no extension here, so the declared type alone makes this a PDF part.
    ASSERT_TRUE(extract_fields_from_file(context, "", "application/pdf", "a", settings).has_value());
    const auto requests = platform->requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto image = nlohmann::json::parse(requests[0].body)["messages"][1]["content"];
    EXPECT_EQ(image[0]["text"], "Extract structured fields from this image.\nFilename: a.png");
    // Comparing the whole part also catches extra keys. An empty file leaves nothing after the
    // comma, yet the part keeps its usual form.
    EXPECT_EQ(image[1], (nlohmann::json{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,"}}}}));
    const auto pdf = nlohmann::json::parse(requests[1].body)["messages"][1]["content"];
    EXPECT_EQ(pdf[1]["file"]["file_data"], "data:application/pdf;base64,");
}

// One answer of the double and the error it must turn into. In the rows below permanent is false
// for 429, the 5xx statuses, the time-out and the broken connection, and true for the rest.
struct ReplyCase {
    std::string name;
    ModelReply reply;
    // The whole message, or its beginning when `prefix_only`.
    std::string message;
    bool permanent = true;
    bool prefix_only = false;
};

TEST_F(ExtractionClient, EachAnswerBecomesItsResultOrError) {
    const std::string long_body(1000, 'e');
    // 200 characters but 201 bytes, since the last one takes two bytes. A limit counted in bytes
    // would cut that character in half.
    const std::string body_200 = std::string(199, 'n') + "\u00e9";
    const auto with_content = [](const std::string& content) {
        return ModelReply::raw(200, reply_body(content));
    };
    ModelReply redirect = ModelReply::raw(307, "moved");
    ModelReply slow = ModelReply::with_payload(fakes::default_model_payload());
    // Three times the 1000 ms limit the loop sets for this row, so the time-out comes well before
    // the answer.
    slow.delay = std::chrono::milliseconds(3000);
    // White space before the JSON is allowed, so this content would be accepted if it arrived
    // whole; the reset alone makes the row fail. The padding gives the body a middle to break off
    // in.
    ModelReply reset = ModelReply::raw(200, reply_body(std::string(5000, ' ') + "{\"fields\":{}}"));
    reset.reset = true;
    // Two excerpt lengths are pinned. A body quoted after an HTTP status is cut at 300 characters,
    // so 1000 letters become 300 and an ellipsis; a body quoted after a JSON error is cut at 200.
    // An empty body still leaves the colon and the space, as in the 599 row.
    const std::vector<ReplyCase> cases = {
        {"429", ModelReply::raw(429, "slow down"), "Model HTTP 429: slow down", false},
        {"500", ModelReply::raw(500, "oops"), "Model HTTP 500: oops", false},
        {"503 with a long body", ModelReply::raw(503, long_body),
         "Model HTTP 503: " + long_body.substr(0, 300) + "\u2026", false},
        {"599", ModelReply::raw(599, ""), "Model HTTP 599: ", false},
        {"400", ModelReply::raw(400, "bad"), "Model HTTP 400: bad", true},
        {"401", ModelReply::raw(401, "{\"error\":\"invalid_token\"}"), "Model HTTP 401: {\"error\":\"invalid_token\"}", true},
        {"307 not followed", redirect, "Model HTTP 307: moved", true},
        {"empty choices", ModelReply::raw(200, R"({"choices":[]})"), "Model returned empty content", true},
        {"a 200-character non-JSON body", ModelReply::raw(200, body_200),
         "Invalid model response JSON: expected ident at line 1 column 2 (" + body_200 + ")", true},
        {"a 201-character non-JSON body", ModelReply::raw(200, body_200 + "!"),
         "Invalid model response JSON: expected ident at line 1 column 2 (" + body_200 + "\u2026)", true},
        {"content null", ModelReply::raw(200, R"({"choices":[{"message":{"content":null}}]})"),
         "Model returned empty content", true},
        {"content an array", ModelReply::raw(200, R"({"choices":[{"message":{"content":[]}}]})"),
         "Invalid model response JSON: invalid type: sequence, expected a string", true, true},
        {"content fenced", with_content("```json\n{\"fields\":{}}\n```"),
         "Model output failed schema validation: expected value at line 1 column 1", true, true},
        {"content empty", with_content(""),
         "Model output failed schema validation: EOF while parsing a value at line 1 column 0 ()", true},
        {"pageCount 3.0", with_content(R"({"pageCount":3.0,"fields":{}})"),
         "Model output failed schema validation: invalid type: floating point `3.0`, expected u32", true, true},
        {"pageCount -1", with_content(R"({"pageCount":-1,"fields":{}})"),
         "Model output failed schema validation: invalid value: integer `-1`, expected u32", true, true},
        {"docType twice", with_content(R"({"docType":"a","docType":"b","fields":{}})"),
         "Model output failed schema validation: duplicate field `docType`", true, true},
        {"a head past the time limit", slow, "Model request failed: ", false, true},
        {"a reset mid-body", reset, "Failed to read model response: ", false, true},
        {"a body past the cap", ModelReply::raw(200, std::string(70000, ' ')),
         "Failed to read model response: Answer from " + platform->origin() +
             " is larger than 65536 bytes",
         true},
    };
    // The rows share one platform, so requests add up over the loop and the final count must equal
    // the number of rows.
    for (const auto& row : cases) {
        platform->model().set_replies({row.reply});
        ExtractionClientSettings limits = settings;
        // Only the delayed answer is waited out; every other answer keeps the generous limit, so
        // a loaded machine never turns it into a time-out.
        if (row.reply.delay > std::chrono::milliseconds(0)) {
            limits.total_timeout = std::chrono::milliseconds(1000);
        }
        // Above the padded reset row of about 5000 bytes and below the 70000 spaces of the last
        // row, so just that last row meets the cap.
        limits.max_body_bytes = 65536;
        const auto result = extract_fields_from_file(context, "%PDF-1.4", "application/pdf", "a.pdf", limits);
        // Stops the test on an unexpected success, because error() may not be read from a result
        // that holds a value.
        ASSERT_FALSE(result.has_value()) << row.name;
        // Prefix rows are those whose ending this table leaves open, such as the system's words
        // for a network failure or the position and excerpt after a JSON error.
        if (row.prefix_only) {
            EXPECT_TRUE(result.error().message.starts_with(row.message))
                << row.name << ": " << result.error().message;
        } else {
            EXPECT_EQ(result.error().message, row.message) << row.name;
        }
        EXPECT_EQ(result.error().permanent, row.permanent) << row.name;
        // No message may carry the access token, including those that quote the server's own body.
        EXPECT_EQ(result.error().message.find(token), std::string::npos) << row.name;
    }
    // The 307 was answered once and never followed.
    EXPECT_EQ(platform->request_count("model-image"), cases.size());
}

TEST_F(ExtractionClient, SuccessfulAnswersAndTheLargestPageCount) {
    // The replies are used in order, one for each call: the 201 answers the first call and the
    // default payload the second.
    platform->model().set_replies(
        {ModelReply::raw(201, reply_body(R"({"pageCount":4294967295,"confidence":1,"fields":{"b":1,"a":2}})")),
         ModelReply::with_payload(fakes::default_model_payload())});
    const auto first = extract_fields_from_text(context, "x", "x.txt", settings);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    // 4294967295 is 2^32 - 1, the largest value the 32-bit count holds; one more is refused, as
    // the output tests show.
    EXPECT_EQ(first->page_count, 4294967295u);
    EXPECT_EQ(first->confidence, 1.0);
    // The keys come back sorted, not in the order b, a in which the model sent them.
    EXPECT_EQ(first->fields_json, R"({"a":2,"b":1})");
    const auto second = extract_fields_from_text(context, "x", "x.txt", settings);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    // This value and the confidence below come from the double's default payload and change along
    // with it.
    EXPECT_EQ(second->doc_type, "invoice");
    EXPECT_EQ(second->confidence, 0.75);
}

TEST_F(ExtractionClient, TheBodyIsDecodedByItsCharset) {
    // "Café" in Latin-1 inside the content: the byte E9 alone is not UTF-8.
    std::string body = reply_body(R"({"fullText":"Caf@","fields":{}})");
    // The byte is swapped in after the JSON text is built, so the builder handles plain ASCII
    // only. find takes the first '@', so the text wrapped around the content must not hold one
    // before it.
    body[body.find('@')] = '\xE9';
    platform->model().set_replies(
        {ModelReply::raw(200, body, "application/json; charset=iso-8859-1")});
    const auto result = extract_fields_from_text(context, "x", "x.txt", settings);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // The one byte E9 has become the two UTF-8 bytes C3 A9, so the body was converted before it
    // was parsed.
    EXPECT_EQ(result->full_text, "Caf\u00e9");
}

TEST_F(ExtractionClient, TransportFailuresAndOrigins) {
    ExtractionRequestContext refused = context;
    // Nothing listens on this port, so the connection is refused at once. The address itself
    // passes the origin check: plain http is accepted for 127.0.0.1.
    refused.api_origin = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
    const auto unreachable = extract_fields_from_text(refused, "x", "x.txt", settings);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().message.starts_with("Model request failed: "));
    // The message begins like those in the loop below, so this mark is what tells a failed
    // connection from a refused address.
    EXPECT_FALSE(unreachable.error().permanent);

    // Four reasons for refusal: plain http to a host other than the local machine, another scheme
    // even on the local machine, text that is no URL, and a user name and password inside an https
    // URL.
    for (const std::string origin : {"http://example.com", "ftp://127.0.0.1", "not an address",
                                     "https://user:pw@example.com"}) {
        ExtractionRequestContext elsewhere = context;
        elsewhere.api_origin = origin;
        const auto result = extract_fields_from_text(elsewhere, "x", "x.txt", settings);
        ASSERT_FALSE(result.has_value()) << origin;
        // The exact match also shows that the address is not quoted, so a password written in it
        // stays out of the message.
        EXPECT_EQ(result.error().message, "Model request failed: Quenhall API origin must be an http(s) URL")
            << origin;
        EXPECT_TRUE(result.error().permanent) << origin;
    }
    // The platform saw none of these calls; a refused origin does not fall back to another
    // address.
    EXPECT_EQ(platform->requests().size(), 0u);
}

}  // namespace
}  // namespace zorvane::processing
