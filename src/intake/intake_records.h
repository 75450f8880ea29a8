// The records of e-mail intake: the item the page hands over (`IntakeItemInput`), an
// item's row as the page sees it (`IntakeItemRecord`), the answer of an import
// (`IntakeImportResult`) and a document received by e-mail or marked as a task upload
// (`IntakeReceivedDocument`).
#pragma once

#include <optional>
#include <string>

#include "records/record_table.h"

namespace zorvane::intake {

// One e-mail attachment the platform received for an organization. Array form: 8
// elements. `orgId` must be a text: null is refused like any other value of another kind.
struct IntakeItemInput {
    std::string id;
    std::string run_id;
    std::string received_at;
    std::optional<std::string> sender{};
    std::optional<std::string> subject{};
    std::string filename;
    std::optional<std::string> mime{};
    std::string org_id;

    static const auto& record_table() {
        static const auto table =
            records::table("IntakeItemInput", records::key("id", &IntakeItemInput::id),
                           records::key("runId", &IntakeItemInput::run_id),
                           records::key("receivedAt", &IntakeItemInput::received_at),
                           records::key("sender", &IntakeItemInput::sender),
                           records::key("subject", &IntakeItemInput::subject),
                           records::key("filename", &IntakeItemInput::filename),
                           records::key("mime", &IntakeItemInput::mime),
                           records::key("orgId", &IntakeItemInput::org_id));
        return table;
    }
};

// One row of `email_intake_items` without its import time and error: a failed item has
// no document and the empty company.
struct IntakeItemRecord {
    std::string item_id;
    std::string org_id;
    std::optional<std::string> document_id{};
    std::string company;
    std::optional<std::string> sender{};
    std::optional<std::string> subject{};
    std::string filename;
    std::string received_at;

    friend bool operator==(const IntakeItemRecord&, const IntakeItemRecord&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("IntakeItemRecord", records::key("itemId", &IntakeItemRecord::item_id),
                           records::key("orgId", &IntakeItemRecord::org_id),
                           records::key("documentId", &IntakeItemRecord::document_id),
                           records::key("company", &IntakeItemRecord::company),
                           records::key("sender", &IntakeItemRecord::sender),
                           records::key("subject", &IntakeItemRecord::subject),
                           records::key("filename", &IntakeItemRecord::filename),
                           records::key("receivedAt", &IntakeItemRecord::received_at));
        return table;
    }
};

struct IntakeImportResult {
    std::string document_id;
    // The company held the same content already; that document was used.
    bool already_existed = false;

    static const auto& record_table() {
        static const auto table = records::table(
            "IntakeImportResult", records::key("documentId", &IntakeImportResult::document_id),
            records::key("alreadyExisted", &IntakeImportResult::already_existed));
        return table;
    }
};

struct IntakeReceivedDocument {
    std::string id;
    std::string company;
    std::string status;

    friend bool operator==(const IntakeReceivedDocument&, const IntakeReceivedDocument&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "IntakeReceivedDocument", records::key("id", &IntakeReceivedDocument::id),
            records::key("company", &IntakeReceivedDocument::company),
            records::key("status", &IntakeReceivedDocument::status));
        return table;
    }
};

}  // namespace zorvane::intake
