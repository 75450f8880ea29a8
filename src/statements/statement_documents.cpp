#include "src/statements/statement_documents.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "records/json_text.h"
#include "src/documents/document_queries.h"
#include "src/documents/now_utc_iso.h"
#include "src/documents/pool_statements.h"
#include "src/documents/write_transaction.h"
#include "src/statements/statement_csv_file.h"
#include "src/statements/statement_csv_import.h"
#include "src/statements/statement_file_key.h"
#include "src/util/paths.h"
#include "src/util/read_file.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::statements {
namespace {

namespace fs = std::filesystem;
using documents::DocumentRecord;

constexpr std::string_view bank_statement = "bank_statement";
constexpr std::string_view credit_card_statement = "credit_card_statement";

// One save at a time in the process: two saves of the same file must not both store it,
// and a sync must not see a mapping half written.
std::mutex& statement_save_lock() {
    static std::mutex lock;
    return lock;
}

StatementSaveError refused(std::string message) {
    return {StatementSaveFailure::Refused, std::move(message)};
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto trimmed = util::trim_unicode_whitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

bool is_statement_type(std::string_view type) {
    return type == bank_statement || type == credit_card_statement;
}

bool is_image_or_pdf(std::string_view media_type) {
    return media_type.starts_with("image/") || media_type == "application/pdf";
}

// The key a document's file name is compared under: its stem (the name without the last
// extension; the whole name when that leaves nothing), digits kept.
std::string document_name_key(std::string_view filename) {
    const auto dot = filename.rfind('.');
    auto stem = dot == std::string_view::npos ? filename : filename.substr(0, dot);
    if (stem.empty() || !util::is_valid_utf8(stem)) {
        stem = filename;
    }
    return normalize_identifier(stem);
}

// The company's documents, newest first, each with the key of its file name. Listed once
// per folder sync and kept current by its saves, so a sync costs one listing however
// many files it saves.
class CompanyDocumentIndex {
  public:
    [[nodiscard]] static std::expected<CompanyDocumentIndex, std::string> load(
        documents::ConnectionPool& pool, std::string_view company) {
        auto listed = documents::list_documents(pool, company, {});
        if (!listed) {
            return std::unexpected(std::move(listed.error().message));
        }
        CompanyDocumentIndex index;
        for (auto& document : *listed) {
            index.entries_.push_back({document_name_key(document.filename), std::move(document)});
        }
        return index;
    }

    // The document the CSV belongs to by name: one already mapped to this very path at
    // once; else, among documents whose key is the CSV's and that are not mapped to
    // another path, the newest image or PDF, or failing that the newest of any type.
    [[nodiscard]] std::optional<DocumentRecord> find(std::string_view csv_path) const {
        const auto csv_key = statement_file_key(csv_path);
        if (csv_key.empty()) {
            return std::nullopt;
        }
        const Entry* candidate = nullptr;
        for (const auto& entry : entries_) {
            const auto& mapped = entry.document.statement_csv_path;
            if (mapped && *mapped == csv_path) {
                return entry.document;
            }
            if (mapped || entry.key != csv_key) {
                continue;
            }
            if (candidate == nullptr || (!is_image_or_pdf(candidate->document.media_type) &&
                                         is_image_or_pdf(entry.document.media_type))) {
                candidate = &entry;
            }
        }
        if (candidate == nullptr) {
            return std::nullopt;
        }
        return candidate->document;
    }

    // Takes in a document as a save left it (a new one goes first, as the newest).
    void update(const DocumentRecord& document) {
        const auto found = std::ranges::find_if(
            entries_, [&](const Entry& entry) { return entry.document.id == document.id; });
        if (found != entries_.end()) {
            found->document = document;
        } else {
            entries_.push_front({document_name_key(document.filename), document});
        }
    }

  private:
    struct Entry {
        std::string key;
        DocumentRecord document;
    };
    std::deque<Entry> entries_;  // newest first; a new document goes to the front
};

// The document a save without an id attaches to, or none (the CSV becomes a document).
std::expected<std::optional<DocumentRecord>, StatementSaveError> find_by_mapping_or_name(
    documents::ConnectionPool& pool, std::string_view company, std::string_view csv_path,
    CompanyDocumentIndex* index) {
    auto mapped = documents::document_id_for_statement_csv(pool, csv_path);
    if (!mapped) {
        return std::unexpected(refused(std::move(mapped.error().message)));
    }
    if (*mapped) {
        auto document = documents::get_document(pool, **mapped);
        if (!document) {
            return std::unexpected(refused(std::move(document.error().message)));
        }
        if (!*document) {
            return std::unexpected(refused("Document not found: " + **mapped));
        }
        return std::move(*document);
    }
    if (company.empty()) {
        return std::unexpected(refused("company or documentId is required"));
    }
    if (index != nullptr) {
        return index->find(csv_path);
    }
    auto loaded = CompanyDocumentIndex::load(pool, company);
    if (!loaded) {
        return std::unexpected(refused(std::move(loaded.error())));
    }
    return loaded->find(csv_path);
}

// Writes the mapping and the document's doc type (and, for a CSV or an unsupported
// document, its "ready" status) together.
std::expected<void, std::string> write_mapping(documents::ConnectionPool& pool,
                                               const DocumentRecord& document,
                                               std::string_view csv_path,
                                               std::string_view extraction_json,
                                               std::string_view doc_type) {
    static constexpr std::string_view upsert =
        "\n"
        "INSERT INTO document_statements (document_id, csv_path, extraction_json, updated_at)\n"
        "VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(document_id) DO UPDATE SET\n"
        "csv_path = excluded.csv_path,\n"
        "extraction_json = excluded.extraction_json,\n"
        "updated_at = excluded.updated_at\n";
    static constexpr std::string_view make_ready =
        "UPDATE documents SET doc_type = ?, status = 'ready', error = NULL, updated_at = ? "
        "WHERE id = ?";
    static constexpr std::string_view set_type =
        "UPDATE documents SET doc_type = ?, updated_at = ? WHERE id = ?";

    auto written = documents::in_write_transaction(
        pool, [&](documents::Connection& connection) -> std::expected<void, documents::DbError> {
            const auto mapped_at = documents::now_utc_iso();
            if (auto ran = documents::run_statement(
                    connection, upsert, {document.id, csv_path, extraction_json, mapped_at});
                !ran) {
                return std::unexpected(std::move(ran.error()));
            }
            const bool becomes_ready =
                document.media_type == "text/csv" || document.status == "unsupported";
            const auto updated_at = documents::now_utc_iso();
            if (auto ran = documents::run_statement(connection, becomes_ready ? make_ready : set_type,
                                                    {doc_type, updated_at, document.id});
                !ran) {
                return std::unexpected(std::move(ran.error()));
            }
            return {};
        });
    if (!written) {
        return std::unexpected(std::move(written.error().message));
    }
    return {};
}

// save_statement_csv under the lock, with the company's index when a sync has one.
std::expected<DocumentRecord, StatementSaveError> save_locked(const intake::DocumentStore& store,
                                                              const StatementSaveInput& input,
                                                              CompanyDocumentIndex* index) {
    auto& pool = *store.documents.pool;
    const auto company = std::string(util::trim_unicode_whitespace(input.company));
    const auto csv_path = std::string(util::trim_unicode_whitespace(input.csv_path));
    if (csv_path.empty()) {
        return std::unexpected(refused("csvPath is required"));
    }
    auto resolved = ensure_in_app_data_dir(store.data_folder, csv_path);
    if (!resolved) {
        return std::unexpected(refused(std::move(resolved.error())));
    }
    const auto last = resolved->filename().string();
    const std::string default_filename =
        !last.empty() && util::is_valid_utf8(last) ? last : "statement.csv";
    const auto filename = trimmed_or_none(input.filename).value_or(default_filename);

    std::string extraction_json;
    bool json_decides_type = true;
    if (auto given = trimmed_or_none(input.extraction_json)) {
        extraction_json = std::move(*given);
    } else {
        auto imported = import_statement_csv(*resolved, filename);
        if (!imported) {
            return std::unexpected(refused(std::move(imported.error())));
        }
        extraction_json = std::move(imported->extraction_json);
        json_decides_type = imported->doc_type_from_file;
    }

    std::optional<DocumentRecord> document;
    if (auto id = trimmed_or_none(input.document_id)) {
        auto found = documents::get_document(pool, *id);
        if (!found) {
            return std::unexpected(refused(std::move(found.error().message)));
        }
        if (!*found) {
            return std::unexpected(refused("Document not found: " + *id));
        }
        document = std::move(*found);
    } else {
        auto found = find_by_mapping_or_name(pool, company, csv_path, index);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        document = std::move(*found);
    }
    if (!document) {
        auto bytes = util::read_whole_file(*resolved);
        if (!bytes) {
            return std::unexpected(refused(std::move(bytes.error())));
        }
        auto stored = intake::store_document(
            store, {.bytes = *bytes, .company = company, .filename = default_filename,
                    .source = "generated", .media_type = std::string_view("text/csv")});
        if (!stored) {
            return std::unexpected(refused(std::move(stored.error())));
        }
        if (stored->statement_csv_path && *stored->statement_csv_path != csv_path) {
            return std::unexpected(StatementSaveError{
                StatementSaveFailure::MappedElsewhere,
                "Document " + stored->id + " (" + stored->filename +
                    ") already holds this content as the statement " + *stored->statement_csv_path});
        }
        document = std::move(*stored);
    }

    // A file that did not choose its doc type carries the reader's default, which the
    // caller's choice replaces, in the JSON too.
    const auto doc_type = statement_doc_type(extraction_json, input.doc_type, json_decides_type);
    if (!json_decides_type) {
        auto value = records::stored_json_or_null(extraction_json);
        if (value.is_object()) {
            value["docType"] = doc_type;
            extraction_json = records::json_text(value);
        }
    }
    const auto refs = set_extraction_statement_refs(extraction_json, document->id, csv_path);
    if (auto written = write_mapping(pool, *document, csv_path, refs, doc_type); !written) {
        return std::unexpected(refused(std::move(written.error())));
    }

    auto saved = documents::get_document(pool, document->id);
    if (!saved) {
        return std::unexpected(refused(std::move(saved.error().message)));
    }
    if (!*saved) {
        return std::unexpected(refused("Document not found: " + document->id));
    }
    if (index != nullptr) {
        index->update(**saved);
    }
    return std::move(**saved);
}

}  // namespace

std::expected<fs::path, std::string> ensure_in_app_data_dir(const fs::path& data_folder,
                                                            std::string_view csv_path) {
    const fs::path path{std::string(csv_path)};
    for (const auto& component : path) {
        if (component == "..") {
            return std::unexpected(std::string(outside_statement_folder_message));
        }
    }
    const auto resolved = util::resolved_path(path);
    const auto folder = util::resolved_path(data_folder / statement_extracts_folder_name);
    if (resolved == folder || !util::path_lies_within(resolved, folder)) {
        return std::unexpected(std::string(outside_statement_folder_message));
    }
    return resolved;
}

std::string set_extraction_statement_refs(std::string_view json_text, std::string_view document_id,
                                          std::string_view csv_path) {
    auto parsed = records::parse_json_text(json_text);
    auto value = parsed ? std::move(*parsed) : nlohmann::json::object();
    if (value.is_object()) {
        value["documentId"] = std::string(document_id);
        value["csvPath"] = std::string(csv_path);
    }
    return records::json_text(value);
}

std::string statement_doc_type(std::string_view json_text,
                               const std::optional<std::string>& doc_type, bool json_decides) {
    if (json_decides) {
        const auto value = records::stored_json_or_null(json_text);
        if (value.is_object()) {
            const auto found = value.find("docType");
            if (found != value.end() && found->is_string() &&
                is_statement_type(found->get_ref<const std::string&>())) {
                return found->get<std::string>();
            }
        }
    }
    if (doc_type && is_statement_type(*doc_type)) {
        return *doc_type;
    }
    return std::string(bank_statement);
}

std::expected<DocumentRecord, StatementSaveError> save_statement_csv(
    const intake::DocumentStore& store, const StatementSaveInput& input) {
    std::lock_guard lock(statement_save_lock());
    return save_locked(store, input, nullptr);
}

std::expected<StatementRecord, std::string> get_statement(documents::ConnectionPool& pool,
                                                          std::string_view id) {
    auto found = documents::read_first_row(
        pool, "SELECT csv_path, extraction_json FROM document_statements WHERE document_id = ?",
        {util::trim_unicode_whitespace(id)},
        [&](const documents::Row& row) -> std::expected<StatementRecord, documents::DbError> {
            auto csv_path = row.text("csv_path");
            if (!csv_path) {
                return std::unexpected(std::move(csv_path.error()));
            }
            auto extraction_json = row.text("extraction_json");
            if (!extraction_json) {
                return std::unexpected(std::move(extraction_json.error()));
            }
            return StatementRecord{std::string(id), std::move(*csv_path), std::move(*extraction_json)};
        });
    if (!found) {
        return std::unexpected(std::move(found.error().message));
    }
    if (!*found) {
        return std::unexpected("No statement mapping for document: " + std::string(id));
    }
    return std::move(**found);
}

std::expected<std::vector<std::string>, std::string> list_statement_extract_files(
    const fs::path& data_folder) {
    const auto folder = data_folder / statement_extracts_folder_name;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        return std::vector<std::string>{};
    }
    std::vector<std::string> paths;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const auto name = entries->path().filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "csv") {
            continue;
        }
        std::error_code status_error;
        if (!entries->is_regular_file(status_error) || entries->is_symlink(status_error)) {
            continue;
        }
        paths.push_back(util::replace_invalid_utf8(entries->path().string()));
    }
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    std::ranges::sort(paths);
    return paths;
}

std::expected<std::vector<DocumentRecord>, std::string> sync_statement_extracts(
    const intake::DocumentStore& store, std::string_view company) {
    const auto trimmed = std::string(util::trim_unicode_whitespace(company));
    if (trimmed.empty()) {
        return std::unexpected(std::string("company is required"));
    }
    auto paths = list_statement_extract_files(store.data_folder);
    if (!paths) {
        return std::unexpected(std::move(paths.error()));
    }
    std::lock_guard lock(statement_save_lock());
    std::optional<CompanyDocumentIndex> index;
    std::vector<DocumentRecord> saved;
    std::string failures;
    for (const auto& path : *paths) {
        auto mapped = documents::document_id_for_statement_csv(*store.documents.pool, path);
        if (!mapped) {
            return std::unexpected(std::move(mapped.error().message));
        }
        if (*mapped) {
            continue;
        }
        if (!index) {
            auto loaded = CompanyDocumentIndex::load(*store.documents.pool, trimmed);
            if (!loaded) {
                return std::unexpected(std::move(loaded.error()));
            }
            index = std::move(*loaded);
        }
        auto document = save_locked(store, {.company = trimmed, .csv_path = path}, &*index);
        if (document) {
            saved.push_back(std::move(*document));
        } else if (document.error().kind != StatementSaveFailure::MappedElsewhere) {
            failures += failures.empty() ? "" : "; ";
            failures += fs::path(path).filename().string() + ": " + document.error().message;
        }
    }
    if (!failures.empty()) {
        return std::unexpected("Some statement files could not be saved: " + failures);
    }
    return saved;
}

}  // namespace zorvane::statements
