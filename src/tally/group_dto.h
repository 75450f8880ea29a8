// A TallyPrime group as the groups command answers it: its parent (trimmed), whether it
// is a primary group, the nature derived from its primary group, and its direct ledgers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorvane::tally {

struct GroupDto {
    std::string name;
    std::optional<std::string> parent;
    bool is_primary = false;
    std::optional<std::string> nature;
    std::uint32_t ledger_count = 0;

    friend bool operator==(const GroupDto&, const GroupDto&) = default;
};

}  // namespace zorvane::tally
