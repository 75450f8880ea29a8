/*
 * Builds document, link, event and queue records in memory, passes them through
 * records::encode_reply and compares the JSON text. Because mostly whole strings are compared, the
 * tests fix key order, escaping and number format as well as the values. They also separate two
 * ways of showing an absent value: some keys are written as null, others are left out. No database
 * is involved; the document tests share one base record and change a copy of it.
 */
#include "src/documents/document_records.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/reply_encoders.h"

namespace zorvane::documents {
namespace {

// Leaves the page count, document type, error and statement path unset, so a test sees their empty
// form unless it fills them in. The file name holds quotes to exercise escaping, and the size is
// the largest unsigned 64-bit value, which would lose digits if it passed through a double.
DocumentRecord new_document() {
    return {.id = "0b5e1c2a-0000-4000-8000-000000000001",
            .company = "ACME",
            .sha256 = std::string(64, 'a'),
            .filename = "a \"quoted\".pdf",
            .media_type = "application/pdf",
            .byte_size = 18446744073709551615u,
            .status = "pending",
            .source = "chat_attachment",
            .link_count = 0,
            .created_at = "2024-03-05T07:08:09Z",
            .updated_at = "2024-03-05T07:08:09Z"};
}

// The unset page count, document type and error appear as null, while the unset statement path has
// no key at all, so the object ends with updatedAt.
TEST(DocumentRecordJson, KeysInOrderWithNullsAndNoStatementPathWhenNone) {
    EXPECT_EQ(records::encode_reply(new_document()),
              R"({"id":"0b5e1c2a-0000-4000-8000-000000000001","company":"ACME",)"
              R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
              R"("filename":"a \"quoted\".pdf","mediaType":"application/pdf",)"
              R"("byteSize":18446744073709551615,"pageCount":null,"docType":null,)"
              R"("status":"pending","error":null,"source":"chat_attachment","linkCount":0,)"
              R"("createdAt":"2024-03-05T07:08:09Z","updatedAt":"2024-03-05T07:08:09Z"})");
}

TEST(DocumentRecordJson, AProcessedDocumentCarriesItsStatementPathLast) {
    auto document = new_document();
    document.byte_size = 12;
    // This is the largest unsigned 32-bit value; a signed 32-bit conversion on the way out would
    // show it as -1.
    document.page_count = 4294967295u;
    document.doc_type = "bank_statement";
    document.status = "failed";
    document.error = "no text";
    document.link_count = 2;
    document.statement_csv_path = "/csv/march.csv";
    // Encoding a vector rather than a single record also covers the list form: the same object
    // inside square brackets.
    const std::vector<DocumentRecord> list{document};
    EXPECT_EQ(records::encode_reply(list),
              R"([{"id":"0b5e1c2a-0000-4000-8000-000000000001","company":"ACME",)"
              R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
              R"("filename":"a \"quoted\".pdf","mediaType":"application/pdf","byteSize":12,)"
              R"("pageCount":4294967295,"docType":"bank_statement","status":"failed",)"
              R"("error":"no text","source":"chat_attachment","linkCount":2,)"
              R"("createdAt":"2024-03-05T07:08:09Z","updatedAt":"2024-03-05T07:08:09Z",)"
              R"("statementCsvPath":"/csv/march.csv"}])");
}

// The confidence 0.1 has no exact binary form, so the expected text shows that the encoder writes
// the shortest digits that stand for the value, not a long expansion such as
// 0.1000000000000000055.
TEST(DocumentLinkRecordJson, NineKeysInOrderWithConfidenceAsShortestNumberOrNull) {
    DocumentLinkRecord link{.id = "link-1",
                            .document_id = "doc-1",
                            .company = "ACME",
                            .target_type = "voucher",
                            .target_id = "42",
                            .target_label = std::nullopt,
                            .link_method = "manual",
                            .confidence = 0.1,
                            .created_at = "2024-03-05T07:08:09Z"};
    EXPECT_EQ(records::encode_reply(link),
              R"({"id":"link-1","documentId":"doc-1","company":"ACME","targetType":"voucher",)"
              R"("targetId":"42","targetLabel":null,"linkMethod":"manual","confidence":0.1,)"
              R"("createdAt":"2024-03-05T07:08:09Z"})");
    link.target_label = "Purchase 42";
    // JSON has no way to write NaN or infinity, so both must come out as null, just like a
    // confidence that is not set. Otherwise the reply would not parse.
    for (const auto confidence :
         {std::optional<double>{}, std::optional<double>{std::numeric_limits<double>::quiet_NaN()},
          std::optional<double>{INFINITY}}) {
        link.confidence = confidence;
        // The searched piece runs from the label to the comma after confidence, so it also proves
        // that the label is now text and that another key follows the null.
        EXPECT_NE(records::encode_reply(link).find(
                      R"("targetLabel":"Purchase 42","linkMethod":"manual","confidence":null,)"),
                  std::string::npos);
    }
}

TEST(DocumentEventJson, TheStatusEventAlwaysCarriesFourKeysAndTheQueueItsMessageOnlyWhenThere) {
    const std::vector<std::pair<DocumentStatusEvent, std::string>> events = {
        {{.document_id = "doc-1", .status = "failed", .error = "model down"},
         R"({"documentId":"doc-1","status":"failed","docType":null,"error":"model down"})"},
        {{.document_id = "doc-1", .status = "ready"},
         R"({"documentId":"doc-1","status":"ready","docType":null,"error":null})"},
        {{.document_id = "doc-1", .status = "ready", .doc_type = "invoice"},
         R"({"documentId":"doc-1","status":"ready","docType":"invoice","error":null})"},
    };
    // The three pairs cover an error without a type, neither of them, and a type without an error;
    // the absent one stays in the object as null.
    for (const auto& [event, json] : events) {
        EXPECT_EQ(records::encode_reply(event), json);
    }
    // A default QueueStatus has zero counts and no message, and the message key is then left out
    // instead of being written as null.
    EXPECT_EQ(records::encode_reply(QueueStatus{}), R"({"queued":0,"processing":0,"failed":0})");
    EXPECT_EQ(records::encode_reply(QueueStatus{4294967295U, 2, 3, "Sign in to extract documents"}),
              R"({"queued":4294967295,"processing":2,"failed":3,)"
              R"("message":"Sign in to extract documents"})");
    EXPECT_EQ(records::encode_reply(DeleteBatchResult{1, 2}), R"({"deleted":1,"missing":2})");
}

}  // namespace
}  // namespace zorvane::documents
