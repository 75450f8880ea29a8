#include "src/masters/group_tree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "src/util/text.h"

namespace zorvane::masters {
namespace {

struct PrimaryGroup {
    std::string_view name;  // trimmed and ASCII lower-cased
    std::string_view nature;
};

// As TallyPrime files them: Branch / Divisions stands on the liabilities side, beside Capital
// Account (neither revenue nor deemed positive).
constexpr std::array<PrimaryGroup, 15> primary_groups{{
    {"branch / divisions", "liability"},
    {"capital account", "liability"},
    {"current assets", "asset"},
    {"current liabilities", "liability"},
    {"direct expenses", "expense"},
    {"direct incomes", "income"},
    {"fixed assets", "asset"},
    {"indirect expenses", "expense"},
    {"indirect incomes", "income"},
    {"investments", "asset"},
    {"loans (liability)", "liability"},
    {"misc. expenses (asset)", "asset"},
    {"purchase accounts", "expense"},
    {"sales accounts", "income"},
    {"suspense a/c", "liability"},
}};

// TallyPrime answers the parent of a top-level group as "&#4; Primary": its reserved name
// for the root of the tree, not a group of the company. Taken at its word, every top-level
// group would hang under a "Primary" that is no group and lose its nature.
bool names_the_root(std::string_view parent) {
    std::string visible;
    visible.reserve(parent.size());
    for (const char c : parent) {
        if (c != '\x04') {
            visible.push_back(c);
        }
    }
    return util::ascii_iequals(util::trim_unicode_whitespace(visible), "Primary");
}

// The parent as the record keeps it: trimmed, none for no parent, a blank one, the group
// itself or the root.
std::optional<std::string> record_parent(const tally_client::TallyGroup& group) {
    if (!group.parent) {
        return std::nullopt;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*group.parent);
    if (trimmed.empty() || util::ascii_iequals(trimmed, group.name) || names_the_root(trimmed)) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

std::string cycle_message(std::string_view group) {
    std::string message = "Cyclic group relationship detected near '";
    message.append(group).append("'");
    return message;
}

}  // namespace

std::optional<std::string_view> primary_group_nature(std::string_view group) {
    const std::string key = util::ascii_lower(util::trim_unicode_whitespace(group));
    for (const PrimaryGroup& primary : primary_groups) {
        if (primary.name == key) {
            return primary.nature;
        }
    }
    return std::nullopt;
}

std::expected<std::vector<GroupDto>, std::string> build_group_tree(
    std::vector<tally_client::TallyGroup> groups,
    const std::vector<tally_client::TallyLedger>& ledgers) {
    std::unordered_map<std::string, std::uint32_t> ledger_counts;
    for (const tally_client::TallyLedger& ledger : ledgers) {
        if (!ledger.parent) {
            continue;
        }
        const std::string_view parent = util::trim_unicode_whitespace(*ledger.parent);
        if (!parent.empty()) {
            ++ledger_counts[util::ascii_lower(parent)];
        }
    }

    std::vector<GroupDto> records;
    std::vector<std::string> keys;  // the ASCII lower-cased names, record by record
    records.reserve(groups.size());
    keys.reserve(groups.size());
    std::unordered_map<std::string, const std::optional<std::string>*> parent_index;
    for (tally_client::TallyGroup& group : groups) {
        GroupDto record;
        record.parent = record_parent(group);
        record.is_primary = !record.parent;
        std::string key = util::ascii_lower(group.name);
        if (const auto count = ledger_counts.find(key); count != ledger_counts.end()) {
            record.ledger_count = count->second;
        }
        record.name = std::move(group.name);
        records.push_back(std::move(record));
        keys.push_back(std::move(key));
    }
    // Later groups of the same lower-cased name replace earlier ones, as in TallyPrime's
    // own lookup; `records` no longer grows, so the pointers stay valid.
    for (std::size_t i = 0; i < records.size(); ++i) {
        parent_index[keys[i]] = &records[i].parent;
    }

    std::unordered_set<std::string> visited;
    for (GroupDto& record : records) {
        visited.clear();
        std::string_view current = record.name;
        while (true) {
            std::string key = util::ascii_lower(current);
            const auto entry = parent_index.find(key);
            if (!visited.insert(std::move(key)).second) {
                return std::unexpected(cycle_message(record.name));
            }
            if (entry == parent_index.end()) {
                break;
            }
            const std::optional<std::string>& parent = *entry->second;
            if (!parent || util::trim_unicode_whitespace(*parent).empty() ||
                util::ascii_iequals(*parent, current)) {
                break;
            }
            current = *parent;
        }
        if (const auto nature = primary_group_nature(current)) {
            record.nature = std::string(*nature);
        }
        if (util::ascii_iequals(current, record.name)) {
            record.is_primary = true;
            record.parent.reset();
        }
    }

    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Equal names keep TallyPrime's order: the position breaks the tie (std::stable_sort's
    // temporary buffer is deprecated in C++23 and clang refuses it).
    std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return std::tie(keys[left], left) < std::tie(keys[right], right);
    });
    std::vector<GroupDto> sorted;
    sorted.reserve(records.size());
    for (const std::size_t index : order) {
        sorted.push_back(std::move(records[index]));
    }
    return sorted;
}

}  // namespace zorvane::masters
