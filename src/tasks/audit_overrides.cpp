/*
 * Keeps audit overrides in the table audit_item_overrides, one row per company, year and item key.
 * Each store function checks and trims its text arguments, then binds the trimmed forms, so writes
 * and lookups agree on the key. Rows come back through read_audit_override_row, which both SELECT
 * statements feed with the same columns. Bad input is refused before the pool is used, and
 * database failures are wrapped by storage_error.
 */
#include "src/tasks/audit_overrides.h"

#include <optional>
#include <utility>

#include "src/documents/pool_statements.h"
#include "src/documents/row_columns.h"
#include "src/util/text.h"

namespace zorvane::tasks {
namespace {

using documents::DbError;

// The row reader looks columns up by name, so a column renamed or dropped here must change there
// and in single_sql too.
constexpr std::string_view listing_sql =
    "\n"
    "SELECT company, fy_start_year, item_key, status, note, updated_at\n"
    "FROM audit_item_overrides\n"
    "WHERE company = ? AND fy_start_year = ?\n"
    "ORDER BY item_key\n";

// Finds at most one row: the upsert's ON CONFLICT clause needs a unique index or primary key on
// exactly these three columns.
constexpr std::string_view single_sql =
    "\n"
    "SELECT company, fy_start_year, item_key, status, note, updated_at\n"
    "FROM audit_item_overrides\n"
    "WHERE company = ? AND fy_start_year = ? AND item_key = ?\n";

// The trimmed text, or the refusal when nothing is left.
std::expected<std::string_view, TaskError> required(std::string_view text,
                                                    std::string_view refusal) {
    // The result is a view into the caller's text, so that text must outlive it. "  Acme " gives
    // "Acme"; a text of white space alone gives an empty view and the refusal.
    const auto trimmed = util::trim_unicode_whitespace(text);
    if (trimmed.empty()) {
        return std::unexpected(invalid_input(std::string(refusal)));
    }
    return trimmed;
}

std::expected<std::string_view, TaskError> required_company(std::string_view company) {
    return required(company, "company is required");
}

std::expected<std::string_view, TaskError> required_item_key(std::string_view item_key) {
    return required(item_key, "itemKey is required");
}

}  // namespace

// Stops at the first column that cannot be read and returns that error, so a half-filled override
// never leaves the function.
std::expected<AuditOverride, DbError> read_audit_override_row(const documents::Row& row) {
    AuditOverride override_row;
    if (auto texts = documents::read_text_columns<std::string>(
            row, {{"company", &override_row.company},
                  {"item_key", &override_row.item_key},
                  {"status", &override_row.status},
                  {"updated_at", &override_row.updated_at}});
        !texts) {
        return std::unexpected(std::move(texts.error()));
    }
    // Two levels: the outer result says whether the column could be read, the inner optional
    // whether the row has a note. A missing note is therefore no error.
    auto note = row.optional_text("note");
    if (!note) {
        return std::unexpected(std::move(note.error()));
    }
    const auto year = row.integer("fy_start_year");
    if (!year) {
        return std::unexpected(year.error());
    }
    override_row.note = std::move(*note);
    override_row.fy_start_year = *year;
    return override_row;
}

std::expected<std::vector<AuditOverride>, TaskError> list_audit_overrides(
    documents::ConnectionPool& pool, std::string_view company, std::int64_t fy_start_year) {
    // The same trimming as in the upsert. Without it, a company typed with a trailing space would
    // match none of the rows stored under its trimmed name.
    const auto trimmed_company = required_company(company);
    if (!trimmed_company) {
        return std::unexpected(trimmed_company.error());
    }
    auto overrides = documents::read_rows(pool, listing_sql, {*trimmed_company, fy_start_year},
                                          read_audit_override_row);
    if (!overrides) {
        return std::unexpected(storage_error(std::move(overrides.error())));
    }
    return std::move(*overrides);
}

std::expected<AuditOverride, TaskError> upsert_audit_override(documents::ConnectionPool& pool,
                                                              const AuditOverrideInput& input,
                                                              std::string_view now) {
    // "excluded" is the row the INSERT tried to add. On a conflict the three key columns stay and
    // the other three are replaced together, so the new note takes the old one's place even when
    // the input has none.
    static constexpr std::string_view sql =
        "\n"
        "INSERT INTO audit_item_overrides (\n"
        "  company, fy_start_year, item_key, status, note, updated_at\n"
        ") VALUES (?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(company, fy_start_year, item_key) DO UPDATE SET\n"
        "  status = excluded.status,\n"
        "  note = excluded.note,\n"
        "  updated_at = excluded.updated_at\n";
    const auto company = required_company(input.company);
    if (!company) {
        return std::unexpected(company.error());
    }
    const auto item_key = required_item_key(input.item_key);
    if (!item_key) {
        return std::unexpected(item_key.error());
    }
    // Compared byte for byte after trimming: " not_applicable " passes, "Not_Applicable" is
    // refused.
    const auto status = util::trim_unicode_whitespace(input.status);
    if (status != audit_not_applicable) {
        return std::unexpected(invalid_input("status must be not_applicable"));
    }
    // Values follow the order of the question marks. Company, key and status go in trimmed; the
    // note is bound as the caller gave it.
    if (auto stored = documents::run_statement(pool, sql,
                                               {*company, input.fy_start_year, *item_key, status,
                                                documents::bind_optional_text(input.note), now});
        !stored) {
        return std::unexpected(storage_error(std::move(stored.error())));
    }
    // A separate statement from the write, so the answer is the row as it stands now, which may
    // already hold another caller's later values. The lookup must use the trimmed key, as the
    // write did.
    auto read = documents::read_first_row(pool, single_sql,
                                          {*company, input.fy_start_year, *item_key},
                                          read_audit_override_row);
    if (!read) {
        return std::unexpected(storage_error(std::move(read.error())));
    }
    // The check above covers a query that failed; this one covers a query that ran and found no
    // row.
    if (!*read) {
        // Someone cleared the override between the two statements.
        return std::unexpected(
            TaskError{TaskErrorKind::storage, "the stored audit override could not be read back"});
    }
    return std::move(**read);
}

std::expected<bool, TaskError> clear_audit_override(documents::ConnectionPool& pool,
                                                    std::string_view company,
                                                    std::int64_t fy_start_year,
                                                    std::string_view item_key) {
    static constexpr std::string_view sql =
        "\n"
        "DELETE FROM audit_item_overrides\n"
        "WHERE company = ? AND fy_start_year = ? AND item_key = ?\n";
    const auto trimmed_company = required_company(company);
    if (!trimmed_company) {
        return std::unexpected(trimmed_company.error());
    }
    const auto trimmed_key = required_item_key(item_key);
    if (!trimmed_key) {
        return std::unexpected(trimmed_key.error());
    }
    const auto removed =
        documents::run_statement(pool, sql, {*trimmed_company, fy_start_year, *trimmed_key});
    if (!removed) {
        return std::unexpected(storage_error(removed.error()));
    }
    // The statement's result is the number of rows deleted. The key is unique, so it is 1 when an
    // override existed and 0 when none did; 0 answers false and is not an error.
    return *removed > 0;
}

}  // namespace zorvane::tasks
