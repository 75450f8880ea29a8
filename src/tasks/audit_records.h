// The records of audit overrides: the stored override as the audit commands answer it,
// and the argument of audit_override_upsert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/record_table.h"

namespace zorvane::tasks {

// The one status an override can have.
inline constexpr std::string_view audit_not_applicable = "not_applicable";

struct AuditOverride {
    std::string company;
    // The calendar year in which the financial year begins.
    std::int64_t fy_start_year = 0;
    std::string item_key;
    std::string status;
    std::optional<std::string> note;
    std::string updated_at;

    static const auto& record_table() {
        static const auto table = records::table(
            "AuditOverride", records::key("company", &AuditOverride::company),
            records::key("fyStartYear", &AuditOverride::fy_start_year),
            records::key("itemKey", &AuditOverride::item_key),
            records::key("status", &AuditOverride::status),
            records::key("note", &AuditOverride::note),
            records::key("updatedAt", &AuditOverride::updated_at));
        return table;
    }
};

struct AuditOverrideInput {
    std::string company;
    std::int64_t fy_start_year = 0;
    std::string item_key;
    std::string status;
    std::optional<std::string> note;

    static const auto& record_table() {
        static const auto table = records::table(
            "AuditOverrideInput", records::key("company", &AuditOverrideInput::company),
            records::key("fyStartYear", &AuditOverrideInput::fy_start_year),
            records::key("itemKey", &AuditOverrideInput::item_key),
            records::key("status", &AuditOverrideInput::status),
            records::key("note", &AuditOverrideInput::note));
        return table;
    }
};

}  // namespace zorvane::tasks
