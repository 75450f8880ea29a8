// Audit overrides: one row per company, financial year and audit item key saying the item
// does not apply ("not_applicable", the only status), with an optional note. The back end
// knows nothing of the audit items themselves. Company and key are trimmed before use and
// must not be blank; each statement runs on a connection borrowed from the pool; database
// failures carry the database's message unchanged. Safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/documents/connection_pool.h"
#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"
#include "src/tasks/audit_records.h"
#include "src/tasks/task_error.h"

namespace zorvane::tasks {

// A row of audit_item_overrides, columns read by name.
[[nodiscard]] std::expected<AuditOverride, documents::DbError> read_audit_override_row(
    const documents::Row& row);

// The overrides of the company's financial year, by item key (byte order). Fails with
// "company is required" for a blank company.
[[nodiscard]] std::expected<std::vector<AuditOverride>, TaskError> list_audit_overrides(
    documents::ConnectionPool& pool, std::string_view company, std::int64_t fy_start_year);

// Stores the override (replacing status, note and time of an earlier one) and answers it
// as read back. Fails with "company is required", "itemKey is required" or "status must
// be not_applicable" (after trimming) before touching the database.
[[nodiscard]] std::expected<AuditOverride, TaskError> upsert_audit_override(
    documents::ConnectionPool& pool, const AuditOverrideInput& input, std::string_view now);

// Removes the override; answers whether there was one. Fails with "company is required"
// or "itemKey is required" before touching the database.
[[nodiscard]] std::expected<bool, TaskError> clear_audit_override(documents::ConnectionPool& pool,
                                                                  std::string_view company,
                                                                  std::int64_t fy_start_year,
                                                                  std::string_view item_key);

}  // namespace zorvane::tasks
