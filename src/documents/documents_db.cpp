#include "src/documents/documents_db.h"

#include <array>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "src/documents/blob_store.h"
#include "src/util/system_error.h"

namespace zorvane::documents {
namespace {

constexpr auto schema = std::to_array<std::string_view>({
    R"(CREATE TABLE IF NOT EXISTS documents (
  id TEXT PRIMARY KEY NOT NULL,
  company TEXT NOT NULL DEFAULT '',
  sha256 TEXT NOT NULL,
  filename TEXT NOT NULL,
  media_type TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  page_count INTEGER,
  doc_type TEXT,
  status TEXT NOT NULL, -- pending, extracting, ready, failed, unsupported
  error TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  link_count INTEGER NOT NULL DEFAULT 0 -- links of any company, kept by triggers
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_documents_company_sha ON documents(company, sha256)",
    "CREATE INDEX IF NOT EXISTS idx_documents_status ON documents(status)",
    "CREATE INDEX IF NOT EXISTS idx_documents_doc_type ON documents(doc_type)",
    // The search checks the company of each full-text match by id without reading rows.
    "CREATE INDEX IF NOT EXISTS idx_documents_id_company ON documents(id, company)",
    R"(CREATE TABLE IF NOT EXISTS document_text (
  document_id TEXT PRIMARY KEY NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  method TEXT NOT NULL -- xfa_xml, layout, native_pdf, model_ocr
))",
    R"(CREATE TABLE IF NOT EXISTS document_extractions (
  document_id TEXT PRIMARY KEY NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  fields_json TEXT NOT NULL,
  confidence REAL
))",
    R"(CREATE TABLE IF NOT EXISTS document_links (
  id TEXT PRIMARY KEY NOT NULL,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  company TEXT NOT NULL DEFAULT '',
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  target_label TEXT,
  link_method TEXT NOT NULL,
  confidence REAL,
  created_at TEXT NOT NULL
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_document_links_unique ON document_links(document_id, "
    "target_type, target_id)",
    "CREATE INDEX IF NOT EXISTS idx_document_links_target ON document_links(company, "
    "target_type, target_id)",
    R"(CREATE TABLE IF NOT EXISTS audit_item_overrides (
  company TEXT NOT NULL,
  fy_start_year INTEGER NOT NULL,
  item_key TEXT NOT NULL,
  status TEXT NOT NULL,
  note TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (company, fy_start_year, item_key)
))",
    R"(CREATE TABLE IF NOT EXISTS document_statements (
  document_id TEXT PRIMARY KEY NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  csv_path TEXT NOT NULL,
  extraction_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS idx_document_statements_csv ON document_statements(csv_path)",
    R"(CREATE TABLE IF NOT EXISTS email_intake_items (
  item_id TEXT PRIMARY KEY NOT NULL,
  org_id TEXT NOT NULL,
  document_id TEXT REFERENCES documents(id) ON DELETE SET NULL,
  company TEXT NOT NULL DEFAULT '',
  sender TEXT,
  subject TEXT,
  filename TEXT NOT NULL,
  received_at TEXT NOT NULL,
  imported_at TEXT NOT NULL,
  error TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_email_intake_items_document ON "
    "email_intake_items(document_id)",
    R"(CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY NOT NULL,
  company TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL,
  status TEXT NOT NULL, -- open, snoozed, done, dismissed
  title TEXT NOT NULL,
  document_id TEXT REFERENCES documents(id) ON DELETE SET NULL,
  dedupe_key TEXT,
  detail_json TEXT NOT NULL DEFAULT '{}',
  snooze_until TEXT,
  resolution_json TEXT,
  resolved_by TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  resolved_at TEXT
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_tasks_dedupe ON tasks(company, dedupe_key) WHERE "
    "dedupe_key IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS idx_tasks_status ON tasks(company, status, updated_at DESC)",
    R"(CREATE TABLE IF NOT EXISTS task_events (
  id TEXT PRIMARY KEY NOT NULL,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  at TEXT NOT NULL,
  kind TEXT NOT NULL, -- created, received_again, matched, statement_requested, payable_recorded, paid, linked, ...
  actor TEXT NOT NULL, -- system, agent, user, chat
  summary TEXT NOT NULL,
  data_json TEXT
))",
    "CREATE INDEX IF NOT EXISTS idx_task_events_task ON task_events(task_id, at)",
    R"(CREATE TABLE IF NOT EXISTS rules (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS task_threads (
  task_id TEXT PRIMARY KEY NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  messages_json TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS tally_requests (
  id TEXT PRIMARY KEY NOT NULL,
  company TEXT NOT NULL DEFAULT '',
  finished_at_ms INTEGER NOT NULL,
  entry_json TEXT NOT NULL,
  uploaded INTEGER NOT NULL DEFAULT 0
))",
    "CREATE INDEX IF NOT EXISTS idx_tally_requests_pending ON tally_requests(uploaded, "
    "finished_at_ms)",
});

// After the tables (and the link count of a database made before it was kept): a list of
// one company's documents newest first, its filters and the file-name search read this
// index alone instead of a table page per document; the company's documents lie together
// here while the table holds them in the order they arrived. It replaces the index on
// company and time. The triggers keep every document's link count.
constexpr auto list_schema = std::to_array<std::string_view>({
    "DROP INDEX IF EXISTS idx_documents_company_created",
    "CREATE INDEX IF NOT EXISTS idx_documents_company_list ON documents(company, created_at "
    "DESC, id, sha256, filename, media_type, byte_size, page_count, doc_type, status, error, "
    "source, updated_at, link_count)",
    R"(CREATE TRIGGER IF NOT EXISTS document_links_count_ai AFTER INSERT ON document_links BEGIN
  UPDATE documents SET link_count =
    (SELECT COUNT(*) FROM document_links WHERE document_id = new.document_id)
  WHERE id = new.document_id;
END)",
    R"(CREATE TRIGGER IF NOT EXISTS document_links_count_ad AFTER DELETE ON document_links BEGIN
  UPDATE documents SET link_count =
    (SELECT COUNT(*) FROM document_links WHERE document_id = old.document_id)
  WHERE id = old.document_id;
END)",
    R"(CREATE TRIGGER IF NOT EXISTS document_links_count_au AFTER UPDATE OF document_id ON document_links BEGIN
  UPDATE documents SET link_count =
    (SELECT COUNT(*) FROM document_links WHERE document_id = old.document_id)
  WHERE id = old.document_id;
  UPDATE documents SET link_count =
    (SELECT COUNT(*) FROM document_links WHERE document_id = new.document_id)
  WHERE id = new.document_id;
END)",
});

constexpr std::string_view fts_probe =
    "SELECT compile_options FROM pragma_compile_options WHERE compile_options LIKE "
    "'ENABLE_FTS5%'";

// Prefix indexes for one and two characters: a search for "a" or "gs" (every word is
// searched as a prefix) reads one list instead of merging the lists of every word that
// begins so.
constexpr std::string_view fts_prefix_option = "prefix='1 2'";
constexpr std::string_view fts_table =
    "CREATE VIRTUAL TABLE IF NOT EXISTS documents_fts USING fts5(content, "
    "content='document_text', content_rowid='rowid', prefix='1 2')";

// The index's vocabulary, one row per word and place: the search steps through it, one
// row at a time, to find the words a typed prefix stands for.
constexpr std::string_view fts_terms_table =
    "CREATE VIRTUAL TABLE IF NOT EXISTS documents_fts_terms USING fts5vocab(documents_fts, "
    "instance)";

constexpr auto fts_trigger_names =
    std::to_array<std::string_view>({"document_text_ai", "document_text_ad", "document_text_au"});

constexpr auto fts_triggers = std::to_array<std::string_view>({
    R"(CREATE TRIGGER document_text_ai AFTER INSERT ON document_text BEGIN
  INSERT INTO documents_fts(rowid, content) VALUES (new.rowid, new.content);
END)",
    R"(CREATE TRIGGER document_text_ad AFTER DELETE ON document_text BEGIN
  INSERT INTO documents_fts(documents_fts, rowid, content) VALUES('delete', old.rowid, old.content);
END)",
    R"(CREATE TRIGGER document_text_au AFTER UPDATE ON document_text BEGIN
  INSERT INTO documents_fts(documents_fts, rowid, content) VALUES('delete', old.rowid, old.content);
  INSERT INTO documents_fts(rowid, content) VALUES (new.rowid, new.content);
END)",
});

// A database made before documents kept their link count gets the column, filled from
// the links it holds, in one transaction (the triggers keep it from then on).
std::expected<void, DbError> add_link_counts(Connection& connection) {
    auto statement = connection.prepare(
        "SELECT COUNT(*) FROM pragma_table_info('documents') WHERE name = 'link_count'");
    if (!statement) {
        return std::unexpected(statement.error());
    }
    const auto stepped = statement->step();
    if (!stepped) {
        return std::unexpected(stepped.error());
    }
    const auto present = statement->row().first_integer();
    if (!present) {
        return std::unexpected(present.error());
    }
    if (*present > 0) {
        return {};
    }
    auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
    if (!transaction) {
        return std::unexpected(transaction.error());
    }
    for (const auto step :
         {"ALTER TABLE documents ADD COLUMN link_count INTEGER NOT NULL DEFAULT 0",
          "UPDATE documents SET link_count = (SELECT COUNT(*) FROM document_links l WHERE "
          "l.document_id = documents.id)"}) {
        if (auto done = connection.execute(step); !done) {
            return std::unexpected(done.error());
        }
    }
    return transaction->commit();
}

// Whether FTS5 is compiled into the engine.
std::expected<bool, DbError> engine_offers_fts5(Connection& connection) {
    auto statement = connection.prepare(fts_probe);
    if (!statement) {
        return std::unexpected(statement.error());
    }
    const auto stepped = statement->step();
    if (!stepped) {
        return std::unexpected(stepped.error());
    }
    if (!*stepped) {
        return false;
    }
    const auto option = statement->row().first_text();
    if (!option) {
        return std::unexpected(option.error());
    }
    return true;
}

// The statement that created the table, or none when there is no such table.
std::expected<std::optional<std::string>, DbError> table_definition(Connection& connection,
                                                                     std::string_view name) {
    auto statement =
        connection.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!statement) {
        return std::unexpected(statement.error());
    }
    if (auto bound = statement->bind(1, name); !bound) {
        return std::unexpected(bound.error());
    }
    const auto stepped = statement->step();
    if (!stepped) {
        return std::unexpected(stepped.error());
    }
    if (!*stepped) {
        return std::nullopt;
    }
    return statement->row().first_text();
}

// Whether documents_fts (with its prefix indexes), its vocabulary table and each of its
// triggers, exactly as defined above, are in place already: then opening the database
// changes nothing in it, and writes (and syncs) nothing.
std::expected<bool, DbError> full_text_index_in_place(Connection& connection) {
    auto statement = connection.prepare(
        "SELECT type, name, sql FROM sqlite_master WHERE name IN ('documents_fts', "
        "'documents_fts_terms', 'document_text_ai', 'document_text_ad', 'document_text_au')");
    if (!statement) {
        return std::unexpected(statement.error());
    }
    std::size_t matching = 0;
    while (true) {
        const auto stepped = statement->step();
        if (!stepped) {
            return std::unexpected(stepped.error());
        }
        if (!*stepped) {
            break;
        }
        const auto name = statement->row().text("name");
        const auto sql = statement->row().optional_text("sql");
        if (!name || !sql) {
            return std::unexpected(!name ? name.error() : sql.error());
        }
        const std::string definition = sql->value_or(std::string{});
        if (*name == "documents_fts") {
            matching += definition.find(fts_prefix_option) != std::string::npos ? 1 : 0;
        } else if (*name == "documents_fts_terms") {
            ++matching;
        } else {
            for (std::size_t index = 0; index < fts_trigger_names.size(); ++index) {
                if (*name == fts_trigger_names[index] && definition == fts_triggers[index]) {
                    ++matching;
                }
            }
        }
    }
    return matching == 2 + fts_triggers.size();
}

// Creates documents_fts and rebuilds its triggers from the definitions above, in one
// transaction. An index created now on a database that already holds extracted text is
// filled from that text, so documents taken in before full-text search was available
// can be found too; the transaction keeps a crash from leaving an empty index behind.
std::expected<void, std::string> set_up_full_text_index(Connection& connection) {
    const auto as_text = [](const DbError& error) { return std::unexpected(error.message); };
    const auto in_place = full_text_index_in_place(connection);
    if (!in_place) {
        return as_text(in_place.error());
    }
    if (*in_place) {
        return {};
    }
    auto transaction = Transaction::begin(connection, TransactionMode::Immediate);
    if (!transaction) {
        return as_text(transaction.error());
    }
    const auto definition = table_definition(connection, "documents_fts");
    if (!definition) {
        return as_text(definition.error());
    }
    bool existed = definition->has_value();
    if (existed && (*definition)->find(fts_prefix_option) == std::string::npos) {
        // An index of an earlier version, without the prefix indexes: made again from
        // the stored text below.
        if (auto dropped = connection.execute("DROP TABLE documents_fts"); !dropped) {
            return as_text(dropped.error());
        }
        existed = false;
    }
    if (auto created = connection.execute(fts_table); !created) {
        return std::unexpected("fts5 virtual table: " + created.error().message);
    }
    if (auto created = connection.execute(fts_terms_table); !created) {
        return std::unexpected("fts5 virtual table: " + created.error().message);
    }
    for (const auto name : fts_trigger_names) {
        if (auto dropped = connection.execute(fmt::format("DROP TRIGGER IF EXISTS {};", name));
            !dropped) {
            return as_text(dropped.error());
        }
    }
    for (const auto trigger : fts_triggers) {
        if (auto created = connection.execute(trigger); !created) {
            return as_text(created.error());
        }
    }
    if (!existed) {
        if (auto filled =
                connection.execute("INSERT INTO documents_fts(documents_fts) VALUES('rebuild')");
            !filled) {
            return as_text(filled.error());
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        return as_text(committed.error());
    }
    return {};
}

}  // namespace

std::filesystem::path documents_db_path(const std::filesystem::path& data_folder) {
    return documents_folder(data_folder) / "documents.db";
}

std::span<const std::string_view> documents_schema_statements() {
    return schema;
}

std::expected<std::unique_ptr<DocumentsState>, std::string> init_documents_db(
    const std::filesystem::path& data_folder, PoolOptions pool_options) {
    if (auto folders = ensure_blob_dirs(data_folder); !folders) {
        return std::unexpected(folders.error());
    }
    make_blob_folders_private(data_folder);
    const auto path = documents_db_path(data_folder);
    std::error_code folder_error;
    std::filesystem::create_directories(path.parent_path(), folder_error);
    if (folder_error) {
        return std::unexpected(fmt::format("Cannot create folder {}: {}",
                                           path.parent_path().string(),
                                           util::describe_system_error(folder_error)));
    }

    ConnectionOptions connection_options;
    connection_options.create_if_missing = true;
    connection_options.write_ahead_log = true;
    connection_options.foreign_keys = true;
    connection_options.busy_timeout = std::chrono::seconds(5);
    // Lists and searches read pages of a file of hundreds of megabytes at 100,000
    // documents; mapped, they are read where they lie instead of copied one by one.
    connection_options.mmap_size = std::int64_t{1} << 30;
    connection_options.search_functions = true;
    pool_options.max_connections = 5;
    auto pool = ConnectionPool::open(path, connection_options, std::move(pool_options));
    if (!pool) {
        return std::unexpected(pool.error().message);
    }

    auto connection = (*pool)->acquire();
    if (!connection) {
        return std::unexpected(connection.error().message);
    }
    if (auto switched = (*connection)->execute("PRAGMA foreign_keys=ON;"); !switched) {
        return std::unexpected(switched.error().message);
    }
    for (const auto statement : schema) {
        if (auto applied = (*connection)->execute(statement); !applied) {
            return std::unexpected("migrate failed: " + applied.error().message);
        }
    }
    if (auto counted = add_link_counts(**connection); !counted) {
        return std::unexpected("migrate failed: " + counted.error().message);
    }
    for (const auto statement : list_schema) {
        if (auto applied = (*connection)->execute(statement); !applied) {
            return std::unexpected("migrate failed: " + applied.error().message);
        }
    }
    const auto offers_fts = engine_offers_fts5(**connection);
    if (!offers_fts) {
        return std::unexpected(offers_fts.error().message);
    }
    if (*offers_fts) {
        if (auto indexed = set_up_full_text_index(**connection); !indexed) {
            return std::unexpected(indexed.error());
        }
    }

    auto state = std::make_unique<DocumentsState>();
    state->pool = std::move(*pool);
    state->fts_available = *offers_fts;
    return state;
}

}  // namespace zorvane::documents
