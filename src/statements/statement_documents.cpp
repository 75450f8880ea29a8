#include "src/statements/statement_documents.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "records/json_text.h"
#include "src/documents/blob_store.h"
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

// The company's documents, newest first, each with the key of its file name and its
// statement file. Read once per folder sync, row by row, and kept current by the sync's
// own saves, so a sync costs one pass over the company's rows however many files it
// saves.
class CompanyDocumentIndex {
  public:
    [[nodiscard]] static std::expected<CompanyDocumentIndex, std::string> load(
        documents::ConnectionPool& pool, std::string_view company) {
        CompanyDocumentIndex index;
        auto listed =
            documents::visit_documents(pool, company, {}, [&](const DocumentRecord& document) {
                index.add(document.id, document_name_key(document.filename),
                          is_image_or_pdf(document.media_type), document.statement_csv_path);
            });
        if (!listed) {
            return std::unexpected(std::move(listed.error().message));
        }
        return index;
    }

    // The id of the document the CSV belongs to by name: one already mapped to this very
    // path at once; else, among documents whose key is the CSV's and that are not mapped
    // to another path, the newest image or PDF, or failing that the newest of any type.
    [[nodiscard]] std::optional<std::string> find(const std::string& csv_path) const {
        if (const auto mapped = by_path_.find(csv_path); mapped != by_path_.end()) {
            return entries_[mapped->second].id;
        }
        const auto csv_key = statement_file_key(csv_path);
        if (csv_key.empty()) {
            return std::nullopt;
        }
        const auto keyed = by_key_.find(csv_key);
        if (keyed == by_key_.end()) {
            return std::nullopt;
        }
        const Entry* candidate = nullptr;
        for (const auto position : keyed->second) {
            const auto& entry = entries_[position];
            if (entry.mapped) {
                continue;
            }
            if (candidate == nullptr || (!candidate->image_or_pdf && entry.image_or_pdf)) {
                candidate = &entry;
            }
        }
        if (candidate == nullptr) {
            return std::nullopt;
        }
        return candidate->id;
    }

    // Takes in a mapping a save of this sync will write.
    void map(const std::string& id, const std::string& csv_path) {
        const auto found = std::ranges::find(entries_, id, &Entry::id);
        if (found == entries_.end()) {
            return;
        }
        found->mapped = true;
        const auto position = static_cast<std::size_t>(found - entries_.begin());
        auto [slot, added] = by_path_.try_emplace(csv_path, position);
        if (!added && position < slot->second) {
            slot->second = position;
        }
    }

  private:
    struct Entry {
        std::string id;
        bool image_or_pdf = false;
        bool mapped = false;
    };

    void add(const std::string& id, std::string key, bool image_or_pdf,
             const std::optional<std::string>& mapped_path) {
        const auto position = entries_.size();
        entries_.push_back({id, image_or_pdf, mapped_path.has_value()});
        by_key_[std::move(key)].push_back(position);
        if (mapped_path) {
            by_path_.try_emplace(*mapped_path, position);
        }
    }

    std::vector<Entry> entries_;  // newest first
    std::unordered_map<std::string, std::vector<std::size_t>> by_key_;
    std::unordered_map<std::string, std::size_t> by_path_;  // the newest mapped to each path
};

// The document a save without an id attaches to, or none (the CSV becomes a document).
std::expected<std::optional<DocumentRecord>, StatementSaveError> find_by_mapping_or_name(
    documents::ConnectionPool& pool, std::string_view company, const std::string& csv_path,
    CompanyDocumentIndex* index) {
    auto mapped = documents::document_id_for_statement_csv(pool, csv_path);
    if (!mapped) {
        return std::unexpected(refused(std::move(mapped.error().message)));
    }
    if (!*mapped && company.empty()) {
        return std::unexpected(refused("company or documentId is required"));
    }
    if (!*mapped) {
        std::optional<CompanyDocumentIndex> loaded;
        if (index == nullptr) {
            auto listed = CompanyDocumentIndex::load(pool, company);
            if (!listed) {
                return std::unexpected(refused(std::move(listed.error())));
            }
            loaded = std::move(*listed);
            index = &*loaded;
        }
        mapped = index->find(csv_path);
        if (!*mapped) {
            return std::nullopt;
        }
    }
    auto document = documents::get_document(pool, **mapped);
    if (!document) {
        return std::unexpected(refused(std::move(document.error().message)));
    }
    if (!*document) {
        return std::unexpected(refused("Document not found: " + **mapped));
    }
    return std::move(*document);
}

// Writes the mapping and the document's doc type (and, for a CSV, an unsupported document or
// one still waiting for extraction, its "ready" status), within the caller's transaction.
std::expected<void, documents::DbError> write_mapping(documents::Connection& connection,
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

    const auto mapped_at = documents::now_utc_iso();
    if (auto ran = documents::run_statement(connection, upsert,
                                            {document.id, csv_path, extraction_json, mapped_at});
        !ran) {
        return std::unexpected(std::move(ran.error()));
    }
    // Its statement read, the document is ready: a PDF or image still waiting for extraction
    // would otherwise stay "pending" and be counted in the queue. One being extracted now is
    // left to the worker (which finishes it as "ready"), a failed one keeps its failure.
    const bool becomes_ready = document.media_type == "text/csv" ||
                               document.status == "unsupported" || document.status == "pending";
    const auto updated_at = documents::now_utc_iso();
    if (auto ran = documents::run_statement(connection, becomes_ready ? make_ready : set_type,
                                            {doc_type, updated_at, document.id});
        !ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return {};
}

// A save worked out before anything is written: the statement JSON and the document it
// goes to, or the CSV's bytes when the CSV itself is to become a document.
struct PlannedSave {
    std::string csv_path;  // trimmed
    std::string extraction_json;
    std::string doc_type;
    bool json_decides_type = true;
    std::optional<DocumentRecord> document;
    // When no document was found: the CSV as the document to store.
    std::string bytes;
    std::string default_filename;
    std::string company;
    std::size_t staged = 0;  // its place among the batch's staged documents
};

// Steps up to the choice of the document: nothing is written.
std::expected<PlannedSave, StatementSaveError> plan_save(const intake::DocumentStore& store,
                                                         const StatementSaveInput& input,
                                                         CompanyDocumentIndex* index) {
    auto& pool = *store.documents.pool;
    PlannedSave plan;
    plan.company = std::string(util::trim_unicode_whitespace(input.company));
    plan.csv_path = std::string(util::trim_unicode_whitespace(input.csv_path));
    if (plan.csv_path.empty()) {
        return std::unexpected(refused("csvPath is required"));
    }
    auto resolved = ensure_in_app_data_dir(store.data_folder, plan.csv_path);
    if (!resolved) {
        return std::unexpected(refused(std::move(resolved.error())));
    }
    const auto last = resolved->filename().string();
    plan.default_filename = !last.empty() && util::is_valid_utf8(last) ? last : "statement.csv";
    const auto filename =
        util::trimmed_text_or_none(input.filename).value_or(plan.default_filename);

    if (auto given = util::trimmed_text_or_none(input.extraction_json)) {
        plan.extraction_json = std::move(*given);
    } else {
        auto imported = import_statement_csv(*resolved, filename);
        if (!imported) {
            return std::unexpected(refused(std::move(imported.error())));
        }
        plan.extraction_json = std::move(imported->extraction_json);
        plan.json_decides_type = imported->doc_type_from_file;
    }
    // A file that did not choose its doc type carries the reader's default, which the
    // caller's choice replaces, in the JSON too.
    plan.doc_type =
        statement_doc_type(plan.extraction_json, input.doc_type, plan.json_decides_type);
    if (!plan.json_decides_type) {
        auto value = records::stored_json_or_null(plan.extraction_json);
        if (value.is_object()) {
            value["docType"] = plan.doc_type;
            plan.extraction_json = records::json_text(value);
        }
    }

    if (auto id = util::trimmed_text_or_none(input.document_id)) {
        auto found = documents::get_document(pool, *id);
        if (!found) {
            return std::unexpected(refused(std::move(found.error().message)));
        }
        if (!*found) {
            return std::unexpected(refused("Document not found: " + *id));
        }
        plan.document = std::move(*found);
    } else {
        auto found = find_by_mapping_or_name(pool, plan.company, plan.csv_path, index);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        plan.document = std::move(*found);
    }
    if (!plan.document) {
        auto bytes = util::read_whole_file(*resolved);
        if (!bytes) {
            return std::unexpected(refused(std::move(bytes.error())));
        }
        plan.bytes = std::move(*bytes);
    } else if (index != nullptr) {
        index->map(plan.document->id, plan.csv_path);
    }
    return plan;
}

intake::IncomingDocument incoming_csv(const PlannedSave& plan) {
    return {.bytes = plan.bytes,
            .company = plan.company,
            .filename = plan.default_filename,
            .source = "generated",
            .media_type = std::string_view("text/csv")};
}

// Planned saves written as one: the new CSV documents' blobs staged and placed at once, then
// every row, mapping and document update in one write transaction, so a batch costs one
// flush of the files and one of the database however many files it holds. Answers, per
// plan, the document read back, or the refusal of a CSV already stored as a document
// mapped elsewhere. A failure of the file system or the database fails the whole batch,
// and then nothing of it is committed.
std::expected<std::vector<std::expected<DocumentRecord, StatementSaveError>>, std::string>
write_planned_saves(const intake::DocumentStore& store, std::vector<PlannedSave>& plans) {
    std::vector<intake::StagedDocument> staged;
    std::unordered_map<std::string, std::size_t> staged_by_content;
    for (auto& plan : plans) {
        if (plan.document) {
            continue;
        }
        // The same content twice in one batch is staged once: the second file then finds
        // the first's document, as it would have a moment later.
        const auto content = documents::sha256_hex(plan.bytes);
        if (const auto known = staged_by_content.find(content); known != staged_by_content.end()) {
            plan.staged = known->second;
            continue;
        }
        auto document = intake::stage_document(
            store, incoming_csv(plan),
            plans.size() == 1 ? intake::StagedBlob::InPlace : intake::StagedBlob::Pending);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        plan.staged = staged.size();
        staged_by_content.emplace(content, staged.size());
        staged.push_back(std::move(*document));
    }
    if (auto placed = intake::place_staged_documents(store, staged); !placed) {
        return std::unexpected(std::move(placed.error()));
    }

    std::vector<std::expected<DocumentRecord, StatementSaveError>> answers;
    std::vector<std::pair<std::size_t, intake::StagedInsert>> stored;
    std::string failure;
    auto written = documents::in_write_transaction(
        *store.documents.pool,
        [&](documents::Connection& connection) -> std::expected<void, documents::DbError> {
            const auto database_failure = [&](std::string message) {
                failure = std::move(message);
                return std::unexpected(
                    documents::DbError{documents::DbErrorKind::Statement, failure});
            };
            for (std::size_t index = 0; index < plans.size(); ++index) {
                auto& plan = plans[index];
                DocumentRecord document;
                if (plan.document) {
                    document = *plan.document;
                } else {
                    auto inserted = intake::insert_staged_document(connection, staged[plan.staged]);
                    if (!inserted) {
                        return database_failure(std::move(inserted.error()));
                    }
                    document = inserted->document;
                    stored.emplace_back(index, std::move(*inserted));
                    if (document.statement_csv_path &&
                        *document.statement_csv_path != plan.csv_path) {
                        answers.push_back(std::unexpected(StatementSaveError{
                            StatementSaveFailure::MappedElsewhere,
                            "Document " + document.id + " (" + document.filename +
                                ") already holds this content as the statement " +
                                *document.statement_csv_path}));
                        continue;
                    }
                }
                const auto refs =
                    set_extraction_statement_refs(plan.extraction_json, document.id, plan.csv_path);
                if (auto mapped =
                        write_mapping(connection, document, plan.csv_path, refs, plan.doc_type);
                    !mapped) {
                    return std::unexpected(std::move(mapped.error()));
                }
                auto saved = documents::get_document(connection, document.id);
                if (!saved) {
                    return std::unexpected(std::move(saved.error()));
                }
                if (!*saved) {
                    answers.push_back(
                        std::unexpected(refused("Document not found: " + document.id)));
                    continue;
                }
                answers.push_back(std::move(**saved));
            }
            return {};
        });
    if (!written) {
        return std::unexpected(failure.empty() ? std::move(written.error().message) : failure);
    }
    for (const auto& [index, insert] : stored) {
        intake::announce_staged_document(store, incoming_csv(plans[index]), insert);
    }
    return answers;
}

// save_statement_csv under the lock.
std::expected<DocumentRecord, StatementSaveError> save_locked(const intake::DocumentStore& store,
                                                              const StatementSaveInput& input) {
    auto plan = plan_save(store, input, nullptr);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    std::vector<PlannedSave> plans;
    plans.push_back(std::move(*plan));
    auto written = write_planned_saves(store, plans);
    if (!written) {
        return std::unexpected(refused(std::move(written.error())));
    }
    return std::move(written->front());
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
    return save_locked(store, input);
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
            return StatementRecord{std::string(id), std::move(*csv_path),
                                   std::move(*extraction_json)};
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
    std::vector<PlannedSave> plans;
    std::string failures;
    const auto add_failure = [&](const std::string& path, const std::string& message) {
        failures += failures.empty() ? "" : "; ";
        failures += fs::path(path).filename().string() + ": " + message;
    };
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
        auto plan = plan_save(store, {.company = trimmed, .csv_path = path}, &*index);
        if (plan) {
            plans.push_back(std::move(*plan));
        } else {
            add_failure(path, plan.error().message);
        }
    }
    // Every file's save in one write: one flush of the new blobs, one commit.
    auto written = write_planned_saves(store, plans);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    std::vector<DocumentRecord> saved;
    for (std::size_t position = 0; position < plans.size(); ++position) {
        auto& answer = (*written)[position];
        if (answer) {
            saved.push_back(std::move(*answer));
        } else if (answer.error().kind != StatementSaveFailure::MappedElsewhere) {
            add_failure(plans[position].csv_path, answer.error().message);
        }
    }
    if (!failures.empty()) {
        return std::unexpected("Some statement files could not be saved: " + failures);
    }
    return saved;
}

}  // namespace zorvane::statements
