// The record of one rule as rule_list answers it.
#pragma once

#include <cstdint>
#include <string>

#include "records/record_table.h"

namespace zorvane::tasks {

// Fields and JSON names are paired in record_table, where created_at becomes "createdAt"; a new
// field needs a key there as well.
struct Rule {
    std::string id;
    std::string title;
    std::string body;
    bool enabled = true;
    // Lists are sorted by this, ascending; equal positions fall back to created_at.
    std::int64_t position = 0;
    std::string created_at;
    std::string updated_at;

    static const auto& record_table() {
        // Built on the first call and shared by later ones; C++ makes this initialization
        // thread-safe.
        static const auto table = records::table(
            "Rule", records::key("id", &Rule::id), records::key("title", &Rule::title),
            records::key("body", &Rule::body), records::key("enabled", &Rule::enabled),
            records::key("position", &Rule::position),
            records::key("createdAt", &Rule::created_at),
            records::key("updatedAt", &Rule::updated_at));
        return table;
    }
};

}  // namespace zorvane::tasks
