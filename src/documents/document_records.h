// The records that the document queries answer and the list filter they take. The
// records the commands answer carry their JSON form as a record table (keys in camel
// case, in field order, absent values as null unless a key is left out when none).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::documents {

// One row of `documents` with its link count and statement file. The processing
// attempts counter is not part of it.
struct DocumentRecord {
    std::string id;
    std::string company;  // empty for a document of no company
    std::string sha256;   // names the blob
    std::string filename;
    std::string media_type;
    std::uint64_t byte_size = 0;
    std::optional<std::uint32_t> page_count{};
    std::optional<std::string> doc_type{};
    std::string status;  // "pending", "extracting", "ready", "failed" or "unsupported"
    std::optional<std::string> error{};
    std::string source;
    std::uint32_t link_count = 0;  // links of any company
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> statement_csv_path{};

    friend bool operator==(const DocumentRecord&, const DocumentRecord&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("DocumentRecord", records::key("id", &DocumentRecord::id),
                           records::key("company", &DocumentRecord::company),
                           records::key("sha256", &DocumentRecord::sha256),
                           records::key("filename", &DocumentRecord::filename),
                           records::key("mediaType", &DocumentRecord::media_type),
                           records::key("byteSize", &DocumentRecord::byte_size),
                           records::key("pageCount", &DocumentRecord::page_count),
                           records::key("docType", &DocumentRecord::doc_type),
                           records::key("status", &DocumentRecord::status),
                           records::key("error", &DocumentRecord::error),
                           records::key("source", &DocumentRecord::source),
                           records::key("linkCount", &DocumentRecord::link_count),
                           records::key("createdAt", &DocumentRecord::created_at),
                           records::key("updatedAt", &DocumentRecord::updated_at),
                           // Absent, not null, for a document without a statement file.
                           records::key("statementCsvPath", &DocumentRecord::statement_csv_path)
                               .left_out_when_none());
        return table;
    }
};

// One row of `document_links`.
struct DocumentLinkRecord {
    std::string id;
    std::string document_id;
    std::string company;
    std::string target_type;
    std::string target_id;
    std::optional<std::string> target_label{};
    std::string link_method;
    std::optional<double> confidence{};
    std::string created_at;

    friend bool operator==(const DocumentLinkRecord&, const DocumentLinkRecord&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("DocumentLinkRecord", records::key("id", &DocumentLinkRecord::id),
                           records::key("documentId", &DocumentLinkRecord::document_id),
                           records::key("company", &DocumentLinkRecord::company),
                           records::key("targetType", &DocumentLinkRecord::target_type),
                           records::key("targetId", &DocumentLinkRecord::target_id),
                           records::key("targetLabel", &DocumentLinkRecord::target_label),
                           records::key("linkMethod", &DocumentLinkRecord::link_method),
                           records::key("confidence", &DocumentLinkRecord::confidence),
                           records::key("createdAt", &DocumentLinkRecord::created_at));
        return table;
    }
};

// A document found by a search, with the excerpt shown for it.
struct DocumentSearchHit {
    DocumentRecord document;
    std::string snippet;

    friend bool operator==(const DocumentSearchHit&, const DocumentSearchHit&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("DocumentSearchHit", records::key("document", &DocumentSearchHit::document),
                           records::key("snippet", &DocumentSearchHit::snippet));
        return table;
    }
};

// A document's extracted text and how it was obtained.
struct DocumentTextRecord {
    std::string content;
    std::string method;  // "layout", "native_pdf", "xfa_xml", "model_ocr"

    friend bool operator==(const DocumentTextRecord&, const DocumentTextRecord&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("DocumentTextRecord", records::key("content", &DocumentTextRecord::content),
                           records::key("method", &DocumentTextRecord::method));
        return table;
    }
};

// The fields extracted from a document, as the JSON text the worker stored.
struct DocumentExtractionRecord {
    std::string fields_json;
    std::optional<double> confidence{};

    friend bool operator==(const DocumentExtractionRecord&,
                           const DocumentExtractionRecord&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DocumentExtractionRecord",
            records::key("fieldsJson", &DocumentExtractionRecord::fields_json),
            records::key("confidence", &DocumentExtractionRecord::confidence));
        return table;
    }
};

// One document with everything known about it. Written as one flat object: the
// document's own keys, then "text", "extraction" and "links" (newest first).
struct DocumentDetail {
    DocumentRecord document;
    std::optional<DocumentTextRecord> text{};
    std::optional<DocumentExtractionRecord> extraction{};
    std::vector<DocumentLinkRecord> links{};

    friend bool operator==(const DocumentDetail&, const DocumentDetail&) = default;
};

// How many documents wait, are being processed and have failed (all companies), and a
// message passed through from the caller. The reply of document_queue_status and the
// payload of "document-queue-changed".
struct QueueStatus {
    std::uint32_t queued = 0;
    std::uint32_t processing = 0;
    std::uint32_t failed = 0;
    std::optional<std::string> message{};

    friend bool operator==(const QueueStatus&, const QueueStatus&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "QueueStatus", records::key("queued", &QueueStatus::queued),
            records::key("processing", &QueueStatus::processing),
            records::key("failed", &QueueStatus::failed),
            // Three keys, not a fourth with null, while somebody is signed in.
            records::key("message", &QueueStatus::message).left_out_when_none());
        return table;
    }
};

// The payload of "document-status-changed": a document's new status, its type with
// "ready", the failure's text with "failed" (and with "pending" when another attempt
// follows).
struct DocumentStatusEvent {
    std::string document_id;
    std::string status;
    std::optional<std::string> doc_type{};
    std::optional<std::string> error{};

    friend bool operator==(const DocumentStatusEvent&, const DocumentStatusEvent&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "DocumentStatusEvent", records::key("documentId", &DocumentStatusEvent::document_id),
            records::key("status", &DocumentStatusEvent::status),
            records::key("docType", &DocumentStatusEvent::doc_type),
            records::key("error", &DocumentStatusEvent::error));
        return table;
    }
};

// The reply of document_delete_batch: the ids whose document was deleted and those that
// named none.
struct DeleteBatchResult {
    std::uint32_t deleted = 0;
    std::uint32_t missing = 0;

    friend bool operator==(const DeleteBatchResult&, const DeleteBatchResult&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("DeleteBatchResult", records::key("deleted", &DeleteBatchResult::deleted),
                           records::key("missing", &DeleteBatchResult::missing));
        return table;
    }
};

// The filter of a document list. An absent value, and an empty text, filter nothing.
struct DocumentListFilter {
    std::optional<std::string> doc_type{};
    std::optional<std::string> status{};
    std::optional<bool> linked{};
    // Bounds on created_at, both inclusive. A plain date (2024-03-31) as the upper bound
    // includes the whole of that day.
    std::optional<std::string> created_from{};
    std::optional<std::string> created_to{};

    static const auto& record_table() {
        static const auto table = records::table(
            "DocumentListFilter", records::key("docType", &DocumentListFilter::doc_type),
            records::key("status", &DocumentListFilter::status),
            records::key("linked", &DocumentListFilter::linked),
            records::key("createdFrom", &DocumentListFilter::created_from),
            records::key("createdTo", &DocumentListFilter::created_to));
        return table;
    }
};

}  // namespace zorvane::documents

namespace zorvane::records {

// DocumentDetail is the document's object with three more keys, not a nested record.
template <>
struct ValueKind<documents::DocumentDetail> {
    using Value = documents::DocumentDetail;
    static constexpr bool is_optional = false;
    static void write(std::string& out, const Value& detail) {
        write_record(out, detail.document);
        out.pop_back();  // the document's closing brace
        out += ",\"text\":";
        ValueKind<std::optional<documents::DocumentTextRecord>>::write(out, detail.text);
        out += ",\"extraction\":";
        ValueKind<std::optional<documents::DocumentExtractionRecord>>::write(out,
                                                                             detail.extraction);
        out += ",\"links\":";
        ValueKind<std::vector<documents::DocumentLinkRecord>>::write(out, detail.links);
        out += '}';
    }
};

}  // namespace zorvane::records
