// The extraction of one claimed document against the platform double and the real PDF
// helper: the roads of images and PDFs, the writes of a success, the failure road with its
// waits on the manual clock, and the document left waiting while nobody is signed in.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/documents/document_queries.h"
#include "src/processing/document_extraction.h"
#include "src/processing/pdf_text_sources.h"
#include "src/util/text.h"
#include "tests/src/processing/document_processing_fixture.h"
#include "tests/src/processing/test_pdfs.h"

namespace zorvane::processing {
namespace {

using namespace std::chrono_literals;

// Puts one document at a time through `extract_document` and checks what it leaves behind: the
// row, the stored text, the events, the log and the requests the model received. The call is
// synchronous, so tests store a document, extract it and read the results straight after, with no
// polling. Model answers are scripted with `set_replies` before the call, and retry waits are
// measured on the fixture's manual clock, which costs no real time. A document that fails is still
// a handled extraction: its failure is read from the row, while an error result is what an id
// without a row gets.
class DocumentExtraction : public testing::DocumentProcessingFixture {
protected:
    void extract(const std::string& id) {
        const auto extracted = extract_document(env, id);
        // A fatal assertion leaves only this helper; the calling test goes on to its own checks
        // and clean-up.
        ASSERT_TRUE(extracted.has_value()) << extracted.error();
    }

    std::string stored_method(const std::string& id) {
        // The outer value says whether the read worked, the inner one whether a text row exists.
        // Both misses give "", which no expected method equals.
        const auto text = documents::get_document_text(*context->documents->pool, id);
        return text && *text ? (*text)->method : "";
    }
};

TEST_F(DocumentExtraction, SmallFilesImagesAndPdfsWithoutText) {
    sign_in();
    // The sizes sit on both sides of two limits. An image of 63 bytes is refused and one of 64 is
    // read; a PDF without text is refused at 8191 bytes and goes to the model as a file at 8192.
    store("tiny", std::string(63, 'p'), "image/png");
    store("image", std::string(64, 'p'), "image/png");
    store("pdf-8191", testing::scanned_pdf_of_size(8191), "application/pdf");
    store("pdf-8192", testing::scanned_pdf_of_size(8192), "application/pdf");
    for (const char* id : {"tiny", "image", "pdf-8191", "pdf-8192"}) {
        extract(id);
    }
    EXPECT_EQ(row("tiny").status, "failed");
    EXPECT_EQ(row("tiny").error, "File is empty or too small to read.");
    EXPECT_EQ(row("tiny").attempts, 1);
    EXPECT_EQ(row("pdf-8191").status, "failed");
    EXPECT_EQ(row("pdf-8191").error,
              "PDF has no readable text. Upload a real scan or export, not an empty file.");
    EXPECT_EQ(row("image").status, "ready");
    EXPECT_EQ(stored_method("image"), "model_ocr");
    EXPECT_EQ(row("pdf-8192").status, "ready");
    EXPECT_EQ(stored_method("pdf-8192"), "model_ocr");

    // Only the two that were worked on reached the model, both as files.
    const auto requests = model_requests();
    // The documents were extracted one after the other, so request 0 belongs to "image" and
    // request 1 to "pdf-8192".
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/sablewick/image/chat/completions");
    EXPECT_NE(requests[0].body.find("\"url\":\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(requests[1].path, "/api/sablewick/image/chat/completions");
    EXPECT_NE(requests[1].body.find("data:application/pdf;base64,"), std::string::npos);
    // No wait for a permanent failure.
    const auto failed = extraction_log();
    EXPECT_EQ(failed.size(), 8u);  // started and finished or failed, per document
}

TEST_F(DocumentExtraction, ReadableTextPdfIsSentAsItsLayoutAndStoredInOneGo) {
    sign_in();
    // `store` writes every row with the company 'Acme Ltd'; the name here must match it for
    // "org-9" to appear in the request's metadata.
    context->documents->company_organizations.set("Acme Ltd", "org-9");
    const std::string pdf = testing::readable_text_pdf(2);
    store("doc", pdf, "application/pdf");
    extract("doc");

    const auto stored = row("doc");
    EXPECT_EQ(stored.status, "ready");
    EXPECT_EQ(stored.error, std::nullopt);
    EXPECT_EQ(stored.doc_type, "invoice");
    EXPECT_EQ(stored.page_count, 2);
    const auto text = documents::get_document_text(*context->documents->pool, "doc");
    ASSERT_TRUE(text && *text);
    EXPECT_EQ((*text)->method, "layout");
    EXPECT_TRUE((*text)->content.starts_with("<!-- Page 1 -->\n\nPage 1 line 1 goods")) << (*text)->content;
    const auto fields = documents::document_extraction_of(*context->documents->pool, "doc");
    ASSERT_TRUE(fields && *fields);

    const auto requests = model_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/sablewick/chat/completions");
    const auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["metadata"], (nlohmann::json{{"documentId", "doc"}, {"organizationId", "org-9"}}));
    // The marker of the second page shows that the layout of the whole document was sent, not just
    // its first page.
    EXPECT_NE(body["messages"][1]["content"][0]["text"].get<std::string>().find("<!-- Page 2 -->"),
              std::string::npos);

    // The whole list is compared, so an extra or repeated event fails too. The type is still null
    // at "extracting" because the model has not answered yet.
    EXPECT_EQ(payloads("document-status-changed"),
              (std::vector<nlohmann::json>{
                  {{"documentId", "doc"}, {"status", "extracting"}, {"docType", nullptr}, {"error", nullptr}},
                  {{"documentId", "doc"}, {"status", "ready"}, {"docType", "invoice"}, {"error", nullptr}}}));
    const auto log = extraction_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["message"], "extraction started");
    EXPECT_FALSE(log[0]["data"].contains("durationMs"));
    EXPECT_EQ(log[1]["message"], "extraction finished");
    EXPECT_EQ(log[1]["data"]["method"], "layout");
    EXPECT_EQ(log[1]["data"]["pages"], 2);
    EXPECT_EQ(log[1]["data"]["company"], "Acme Ltd");
    EXPECT_TRUE(log[1]["data"].contains("durationMs"));

    // A second success replaces the text and the fields: still one row each. A reply
    // without a type clears the stored one.
    nlohmann::json payload = fakes::default_model_payload();
    // The first run stored "invoice", so a null here tells a cleared type from one that was merely
    // left alone.
    payload["docType"] = nullptr;
    platform->model().set_replies({fakes::ModelReply::with_payload(payload)});
    // The first run ended in "ready"; this puts the row back into the claimed state that `store`
    // gives by default.
    documents::testing::run_sql(*context->documents->pool,
                                "UPDATE documents SET status = 'extracting' WHERE id = 'doc'");
    extract("doc");
    EXPECT_EQ(count_rows("document_text", "doc"), 1);
    EXPECT_EQ(count_rows("document_extractions", "doc"), 1);
    EXPECT_EQ(row("doc").doc_type, std::nullopt);
}

TEST_F(DocumentExtraction, ABusyDatabaseAtTheWritesIsWaitedFor) {
    sign_in();
    store("doc", std::string(100, 'p'), "image/png");
    // Another writer holds the database while the model answers, and lets go a second later:
    // the paid answer is still stored.
    auto holder = context->documents->pool->acquire();
    ASSERT_TRUE(holder.has_value());
    // The lock is taken before the extraction starts and belongs to this one connection, so the
    // same `holder` must run the ROLLBACK.
    ASSERT_TRUE(documents::run_statement(**holder, "BEGIN EXCLUSIVE", {}).has_value());
    std::thread release([&] {
        // This is real time, not the manual clock, because the database's own waiting runs on real
        // time. One second stays well below the 5 s busy time-out.
        std::this_thread::sleep_for(1s);
        (void)documents::run_statement(**holder, "ROLLBACK", {});
    });
    extract("doc");
    // The thread uses `holder` by reference, so it has to end before the test's locals go.
    // Destroying a thread that was not joined would also end the whole program.
    release.join();
    EXPECT_EQ(row("doc").status, "ready");
    EXPECT_EQ(count_rows("document_extractions", "doc"), 1);
}

TEST_F(DocumentExtraction, StatementDocumentKeepsItsType) {
    sign_in();
    store("statement", std::string(100, 'p'), "image/png");
    // The stored type must differ from the "invoice" of the default model reply, or a wrongly
    // overwritten type would go unnoticed.
    documents::testing::run_sql(*context->documents->pool,
                                "UPDATE documents SET doc_type = 'bank_statement' WHERE id = 'statement'");
    documents::testing::run_sql(*context->documents->pool,
                                "INSERT INTO document_statements (document_id, csv_path, "
                                "extraction_json, updated_at) VALUES ('statement', 's.csv', '{}', "
                                "'2024-03-05T07:08:09Z')");
    extract("statement");
    EXPECT_EQ(row("statement").status, "ready");
    EXPECT_EQ(row("statement").doc_type, "bank_statement");
    // The event carries what the model said.
    EXPECT_EQ(payloads("document-status-changed").back()["docType"], "invoice");
}

TEST_F(DocumentExtraction, TemporaryFailuresWaitAndGiveUpAfterThreeTries) {
    sign_in();
    store("doc", std::string(100, 'p'), "image/png");
    // One scripted reply is enough for the three tries below: each of them gets this 503 again.
    platform->model().set_replies({fakes::ModelReply::raw(503, "busy")});
    // What one try must leave in the row, and how far it must move the manual clock.
    struct Try {
        const char* status;
        std::int64_t attempts;
        std::chrono::seconds wait;
    };
    // The wait doubles from 2 s after the first failure to 4 s after the second. The third failure
    // reaches the limit, so the row turns "failed" and nothing is waited for.
    for (const Try& expected : {Try{"pending", 1, 2s}, Try{"pending", 2, 4s}, Try{"failed", 3, 0s}}) {
        const auto before = clock.now();
        extract("doc");
        EXPECT_EQ(clock.now() - before, expected.wait) << expected.attempts;
        const auto stored = row("doc");
        EXPECT_EQ(stored.status, expected.status);
        EXPECT_EQ(stored.attempts, expected.attempts);
        EXPECT_EQ(stored.error, "Model HTTP 503: busy");
        // Claims the row again for the next round but leaves `attempts` alone, so the count runs
        // on from 1 to 2 to 3. After the last round the row stays "extracting", and the checks
        // below read only the log and the events.
        documents::testing::run_sql(*context->documents->pool,
                                    "UPDATE documents SET status = 'extracting' WHERE id = 'doc'");
    }
    std::vector<nlohmann::json> failures;
    // The log also holds a started line for each try, so the failures are picked out before they
    // are counted by position.
    for (const auto& line : extraction_log()) {
        if (line["message"] == "extraction failed") {
            failures.push_back(line);
        }
    }
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0]["level"], "warn");
    EXPECT_EQ(failures[0]["data"]["retry"], true);
    EXPECT_EQ(failures[0]["data"]["durationMs"], 2000);  // the wait comes before the line
    EXPECT_EQ(failures[2]["level"], "error");
    EXPECT_EQ(failures[2]["data"]["retry"], false);
    EXPECT_EQ(failures[2]["data"]["attempts"], 3);
    const auto statuses = payloads("document-status-changed");
    EXPECT_EQ(statuses.back(), (nlohmann::json{{"documentId", "doc"}, {"status", "failed"},
                                               {"docType", nullptr}, {"error", "Model HTTP 503: busy"}}));

    // A refusal is permanent at once.
    store("refused", std::string(100, 'p'), "image/png");
    platform->model().set_replies({fakes::ModelReply::raw(401, "no")});
    const auto before = clock.now();
    extract("refused");
    // An unmoved clock means no retry wait was made, unlike the 503 above, which waits 2 s on its
    // first try.
    EXPECT_EQ(clock.now(), before);
    EXPECT_EQ(row("refused").status, "failed");
    EXPECT_EQ(row("refused").attempts, 1);
}

TEST_F(DocumentExtraction, WithoutASessionTheDocumentWaitsUnchanged) {
    store("doc", std::string(100, 'p'), "image/png");
    // Values other than the defaults make "unchanged" visible: a counted attempt would give 2, and
    // a cleared or replaced error would no longer read 'earlier'.
    documents::testing::run_sql(*context->documents->pool,
                                "UPDATE documents SET attempts = 1, error = 'earlier' WHERE id = 'doc'");
    extract("doc");
    const auto stored = row("doc");
    EXPECT_EQ(stored.status, "pending");
    EXPECT_EQ(stored.attempts, 1);
    EXPECT_EQ(stored.error, "earlier");
    const auto log = extraction_log();
    // A single line means that the session is checked before "extraction started" is logged.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["message"], "extraction waits: not signed in");
    EXPECT_EQ(log[0]["level"], "info");
    EXPECT_EQ(payloads("document-status-changed").back()["status"], "pending");
    EXPECT_TRUE(model_requests().empty());

    // An id without a row is the case that returns an error instead of writing a failure. The
    // status event is still sent, with the unknown id in it.
    EXPECT_EQ(extract_document(env, "nope"), std::unexpected(std::string("missing document nope")));
    EXPECT_EQ(payloads("document-status-changed").back()["documentId"], "nope");
}

TEST_F(DocumentExtraction, FormDataPlaceholderAndTheLayoutThreshold) {
    sign_in();
    // The form's data goes to the model although its page is the placeholder.
    store("form", testing::xfa_placeholder_form_pdf(), "application/pdf");
    extract("form");
    EXPECT_EQ(row("form").status, "ready");
    EXPECT_EQ(stored_method("form"), "xfa_xml");

    // Without form data, the placeholder page fails for good; its plain text is never read.
    const std::string placeholder = testing::pdf_of_pages({testing::acrobat_placeholder_page()});
    // The row can only show the failure, so the choice of text is asked for directly to see that
    // the plain text was not read.
    const PdfTextCandidates candidates = choose_pdf_text(env.pdf_helper, placeholder);
    ASSERT_TRUE(candidates.layout.has_value());
    EXPECT_FALSE(candidates.plain.has_value());
    store("placeholder", placeholder, "application/pdf");
    extract("placeholder");
    EXPECT_EQ(row("placeholder").status, "failed");
    EXPECT_EQ(row("placeholder").error, xfa_placeholder_notice());
    EXPECT_EQ(row("placeholder").attempts, 1);

    // A layout of exactly 200 characters a page is dropped for the plain text; one more is kept.
    const PdfTextCandidates exact = choose_pdf_text(env.pdf_helper, testing::pdf_with_layout_length(200));
    EXPECT_FALSE(exact.layout.has_value());
    ASSERT_TRUE(exact.plain.has_value());
    // The layout's 200 characters include the page marker: "<!-- Page 1 -->" has 15 and the blank
    // line after it 2, which leaves 200 - 17 = 183 characters of page text.
    EXPECT_EQ(exact.plain->text, std::string(183, 'x'));
    const PdfTextCandidates longer = choose_pdf_text(env.pdf_helper, testing::pdf_with_layout_length(201));
    ASSERT_TRUE(longer.layout.has_value());
    EXPECT_EQ(util::count_chars(longer.layout->markdown), 201u);
    EXPECT_FALSE(longer.plain.has_value());
}

TEST_F(DocumentExtraction, AHelperCrashFailsThePdfAtOnce) {
    sign_in();
    env.pdf_helper.program = ZORVANE_PDF_STANDIN;
    store("pdf", testing::readable_text_pdf(1), "application/pdf");
    extract("pdf");
    EXPECT_EQ(row("pdf").status, "failed");
    EXPECT_EQ(row("pdf").error, "PDF could not be read: the PDF reader crashed (signal 11)");
    // One attempt and already "failed": a crash is treated as permanent and is not tried again.
    EXPECT_EQ(row("pdf").attempts, 1);
    EXPECT_TRUE(model_requests().empty());
}

}  // namespace
}  // namespace zorvane::processing
