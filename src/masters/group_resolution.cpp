/*
 * Turns a loose group name into exact group names, and group names into the ledgers under them. A
 * name is trimmed and ASCII-lower-cased, then tried as an alias, as an exact name and last as a
 * partial match; the list form repeats that for each name and drops doubles. The ledger lookup
 * does no such matching: it needs full names, as the resolver returns them, and picks ledgers by
 * their parent, first walking down the tree when sub-groups are wanted. No state is kept between
 * calls.
 */
#include "src/masters/group_resolution.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "src/util/text.h"

namespace zorvane::masters {
namespace {

// `alias` has to be in ASCII lower case, because resolve_group_name compares it as it stands with
// the lower-cased input; an entry with a capital would not match.
struct Alias {
    std::string_view alias;
    std::initializer_list<std::string_view> groups;
};

const std::array<Alias, 16> aliases{{
    {"expenses", {"Indirect Expenses", "Direct Expenses"}},
    {"indirect expenses", {"Indirect Expenses"}},
    {"direct expenses", {"Direct Expenses"}},
    {"purchases", {"Purchase Accounts"}},
    {"purchase", {"Purchase Accounts"}},
    {"sales", {"Sales Accounts", "Direct Incomes", "Indirect Incomes"}},
    {"revenue", {"Sales Accounts", "Direct Incomes", "Indirect Incomes"}},
    {"income", {"Sales Accounts", "Direct Incomes", "Indirect Incomes"}},
    {"assets", {"Fixed Assets", "Current Assets", "Investments"}},
    {"liabilities", {"Current Liabilities", "Loans (Liability)", "Capital Account"}},
    {"bank", {"Bank Accounts", "Bank OD A/c"}},
    {"cash", {"Cash-in-Hand"}},
    {"debtors", {"Sundry Debtors"}},
    {"receivables", {"Sundry Debtors"}},
    {"creditors", {"Sundry Creditors"}},
    {"payables", {"Sundry Creditors"}},
}};

constexpr std::size_t ambiguity_listed = 12;

const std::string group_name_required = "group name is required";

std::string cycle_message(std::string_view group) {
    std::string message = "Cyclic group relationship detected near '";
    message.append(group).append("'");
    return message;
}

// The first match in list order wins. The pointer goes into the caller's vector and holds only
// while that stays unchanged.
const GroupDto* group_named(const std::vector<GroupDto>& groups, std::string_view name) {
    for (const GroupDto& group : groups) {
        if (util::ascii_iequals(group.name, name)) {
            return &group;
        }
    }
    return nullptr;
}

std::string join(const std::vector<std::string>& names, std::size_t count) {
    std::string joined;
    for (std::size_t i = 0; i < names.size() && i < count; ++i) {
        if (i > 0) {
            joined += ", ";
        }
        joined += names[i];
    }
    return joined;
}

// Selects `start` and every group below it, depth first, into `selected` (ASCII-lower-cased
// names). A child that is on the path from `start` is a loop. Iterative, so a long chain in
// a list handed in by the caller cannot exhaust the stack.
std::expected<void, std::string> collect_sub_groups(
    std::string_view start,
    const std::unordered_map<std::string, std::vector<std::string_view>>& children,
    std::unordered_set<std::string>& selected) {
    // One group on the way down: `children` is null for a group without children, and `next` is
    // the child to take when the walk comes back here.
    struct Frame {
        std::string key;
        const std::vector<std::string_view>* children = nullptr;
        std::size_t next = 0;
    };
    // Holds just the groups now on the stack, while `selected` keeps those already finished too.
    // That tells a group reached again through a second parent from a loop.
    std::unordered_set<std::string> path;
    std::vector<Frame> stack;
    auto enter = [&](std::string_view group) -> std::expected<void, std::string> {
        std::string key = util::ascii_lower(group);
        if (path.contains(key)) {
            return std::unexpected(cycle_message(group));
        }
        path.insert(key);
        selected.insert(key);
        const auto found = children.find(key);
        stack.push_back(
            Frame{std::move(key), found != children.end() ? &found->second : nullptr, 0});
        return {};
    };
    if (auto entered = enter(start); !entered) {
        return entered;
    }
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.children == nullptr || frame.next == frame.children->size()) {
            // A finished group leaves the path; if it stayed, meeting it again under another
            // parent would count as a loop.
            path.erase(frame.key);
            stack.pop_back();
            continue;
        }
        const std::string_view child = (*frame.children)[frame.next++];
        const std::string key = util::ascii_lower(child);
        // Tested before `selected`, which holds the path's groups too and would skip a loop
        // silently. With A under B and B under A, a walk from A enters B, finds A on the path and
        // fails near 'A'.
        if (path.contains(key)) {
            return std::unexpected(cycle_message(child));
        }
        if (selected.contains(key)) {
            continue;
        }
        // Entering pushes onto the stack and may move its frames, so `frame` must not be used
        // after this call.
        if (auto entered = enter(child); !entered) {
            return entered;
        }
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> resolve_group_name(
    const std::vector<GroupDto>& groups, std::string_view name) {
    const std::string_view trimmed = util::trim_unicode_whitespace(name);
    if (trimmed.empty()) {
        return std::unexpected(group_name_required);
    }
    const std::string wanted = util::ascii_lower(trimmed);
    // Aliases go first, so 'sales' yields three groups even if the company has a group of that
    // very name.
    for (const Alias& alias : aliases) {
        if (alias.alias != wanted) {
            continue;
        }
        std::vector<std::string> resolved;
        for (const std::string_view group : alias.groups) {
            const GroupDto* own = group_named(groups, group);
            // A group the company lacks is kept in the table's spelling, so an alias does not
            // fail. If the list holds only 'BANK ACCOUNTS', 'bank' gives 'BANK ACCOUNTS' and 'Bank
            // OD A/c'.
            resolved.emplace_back(own != nullptr ? std::string_view(own->name) : group);
        }
        return resolved;
    }
    if (const GroupDto* exact = group_named(groups, trimmed)) {
        return std::vector<std::string>{exact->name};
    }
    std::vector<std::string> candidates;
    for (const GroupDto& group : groups) {
        const std::string key = util::ascii_lower(group.name);
        // Matches both ways: 'travel' finds 'Travel Costs', and so does 'travel costs group'.
        // Several hits are not ranked but reported as ambiguous.
        if (key.contains(wanted) || wanted.contains(key)) {
            candidates.push_back(group.name);
        }
    }
    if (candidates.size() == 1) {
        return candidates;
    }
    std::string message;
    if (candidates.empty()) {
        message.append("No group matches '").append(trimmed).append(
            "'. Call list_groups or try an alias like expenses, sales, creditors.");
    } else {
        message.append("Group name '").append(trimmed).append("' is ambiguous. Candidates: ");
        message.append(join(candidates, ambiguity_listed)).append(". Ask the user which to use.");
    }
    return std::unexpected(std::move(message));
}

std::expected<std::vector<std::string>, std::string> resolve_group_names(
    const std::vector<GroupDto>& groups, const std::vector<std::string>& names) {
    std::vector<std::string> resolved;
    for (const std::string& name : names) {
        auto groups_of_name = resolve_group_name(groups, name);
        if (!groups_of_name) {
            return std::unexpected(std::move(groups_of_name.error()));
        }
        for (std::string& group : *groups_of_name) {
            // 'expenses' followed by 'direct expenses' gives Indirect Expenses, Direct Expenses;
            // the second name adds nothing.
            const bool known = std::ranges::any_of(resolved, [&](const std::string& earlier) {
                return util::ascii_iequals(earlier, group);
            });
            if (!known) {
                resolved.push_back(std::move(group));
            }
        }
    }
    return resolved;
}

std::expected<std::vector<std::string>, std::string> ledgers_under_groups(
    const std::vector<GroupDto>& groups, const std::vector<LedgerDto>& ledgers,
    const std::vector<std::string>& group_names, bool include_sub_groups) {
    std::unordered_map<std::string, std::vector<std::string_view>> children;
    for (const GroupDto& group : groups) {
        if (group.parent) {
            children[util::ascii_lower(*group.parent)].push_back(group.name);
        }
    }
    // The ledgers' names and parents, ASCII lower-cased once for all requested groups.
    std::vector<std::string> keys;
    // Runs parallel to `ledgers` by index; a ledger without a parent holds no value here and is
    // left out for every group.
    std::vector<std::optional<std::string>> parent_keys;
    keys.reserve(ledgers.size());
    parent_keys.reserve(ledgers.size());
    for (const LedgerDto& ledger : ledgers) {
        keys.push_back(util::ascii_lower(ledger.name));
        parent_keys.push_back(ledger.parent ? std::optional(util::ascii_lower(*ledger.parent))
                                            : std::nullopt);
    }

    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> selected;
    for (const std::string& requested : group_names) {
        const std::string_view trimmed = util::trim_unicode_whitespace(requested);
        if (trimmed.empty()) {
            return std::unexpected(group_name_required);
        }
        selected.clear();
        // Put in up front so that the group's own ledgers are found without the walk. The name
        // need not occur in `groups`: one that no ledger or group has as its parent adds nothing
        // and is no error.
        selected.insert(util::ascii_lower(trimmed));
        if (include_sub_groups) {
            if (auto walked = collect_sub_groups(trimmed, children, selected); !walked) {
                return std::unexpected(std::move(walked.error()));
            }
        }
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < ledgers.size(); ++i) {
            if (parent_keys[i] && selected.contains(*parent_keys[i])) {
                found.push_back(i);
            }
        }
        // The ledger-list position breaks ties, which keeps the sort stable.
        std::ranges::sort(found, [&](std::size_t left, std::size_t right) {
            return std::tie(keys[left], left) < std::tie(keys[right], right);
        });
        for (std::size_t k = 0; k < found.size(); ++k) {
            const std::size_t index = found[k];
            if (k > 0 && keys[found[k - 1]] == keys[index]) {
                continue;
            }
            // `seen` spans the requested groups: asking for a group with its sub-groups and then
            // for one of those lists the shared ledgers once, in the first block.
            if (seen.insert(keys[index]).second) {
                result.push_back(ledgers[index].name);
            }
        }
    }
    return result;
}

}  // namespace zorvane::masters
