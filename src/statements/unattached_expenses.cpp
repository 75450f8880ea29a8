/*
 * Finds a company's expense vouchers in a period and separates those a document link points at
 * from the rest. find_unattached_expenses turns the asked groups into a set of ledger names,
 * filters the day book against it, and hands the sorted rows with the stored link ids to
 * split_expense_rows. That step compares texts only: a row is attached when one of its link keys
 * is among the ids. The rows must be sorted before the split, because its cap keeps the first
 * ones. The first step that fails ends the command with its own message.
 */
#include "src/statements/unattached_expenses.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/masters/company_gate.h"
#include "src/masters/day_book.h"
#include "src/masters/group_ledger_queries.h"
#include "src/masters/group_resolution.h"
#include "src/documents/document_queries.h"
#include "src/util/text.h"

namespace zorvane::statements {
namespace {

constexpr std::string_view voucher_target_type = "voucher";

}  // namespace

// A list holding only blanks gives an empty set, and an empty set admits no voucher, whereas an
// absent set admits every type.
std::unordered_set<std::string> lowercase_name_set(std::vector<std::string> names) {
    std::unordered_set<std::string> set;
    set.reserve(names.size());
    for (auto& name : names) {
        auto trimmed = util::trim_unicode_whitespace(name);
        if (!trimmed.empty()) {
            set.insert(util::ascii_lower(trimmed));
        }
    }
    return set;
}

std::optional<TransactionRow> map_unattached_expense_row(
    const tally_client::TallyVoucher& voucher, const masters::LedgerNameSet& expense_ledgers,
    const std::optional<std::unordered_set<std::string>>& voucher_types,
    std::optional<double> min_amount) {
    // The set has to hold lower-case names already, as lowercase_name_set makes them; only the
    // voucher's side is lower-cased here.
    if (voucher_types && !voucher_types->contains(util::ascii_lower(voucher.voucher_type_name))) {
        return std::nullopt;
    }
    // A voucher whose only mention of an expense ledger is its party ledger gives no row.
    auto row = masters::group_transaction_row(voucher, expense_ledgers);
    // An amount equal to the minimum is kept. The negated >= also drops the row when either side
    // is NaN, which a plain < would let through.
    if (!row || (min_amount && !(row->amount >= *min_amount))) {
        return std::nullopt;
    }
    return row;
}

std::vector<TransactionRow> collect_unattached_expense_rows(
    const std::vector<tally_client::TallyVoucher>& vouchers,
    const masters::LedgerNameSet& expense_ledgers,
    const std::optional<std::unordered_set<std::string>>& voucher_types,
    std::optional<double> min_amount) {
    std::vector<TransactionRow> rows;
    for (const auto& voucher : vouchers) {
        if (auto row = map_unattached_expense_row(voucher, expense_ledgers, voucher_types, min_amount)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

// The date|type|number key is added last in every case, so the answer is never empty. Date
// "20240430", type "Payment" and number " 12 " give "20240430|Payment|12"; without a number the
// key ends in the bar, "20240430|Payment|".
std::vector<std::string> voucher_link_keys(const TransactionRow& row) {
    std::string composite = row.date;
    composite += '|';
    composite += row.voucher_type;
    composite += '|';
    if (row.voucher_number) {
        composite += util::trim_unicode_whitespace(*row.voucher_number);
    }
    std::vector<std::string> keys;
    const auto guid = util::trim_unicode_whitespace(row.voucher_id);
    // The row's id may itself be the composite text; adding it then would only repeat the key.
    if (!guid.empty() && guid != composite) {
        keys.emplace_back(guid);
    }
    keys.push_back(std::move(composite));
    return keys;
}

std::optional<std::string> other_date_form(std::string_view key) {
    // The length is tested first because substr throws when its start lies beyond the end of the
    // key.
    const auto digits = [&](std::size_t from, std::size_t count) {
        return key.size() >= from + count &&
               std::ranges::all_of(key.substr(from, count),
                                   [](char c) { return c >= '0' && c <= '9'; });
    };
    // "2024-04-30|rest" and "20240430|rest".
    if (key.size() > 10 && key[4] == '-' && key[7] == '-' && key[10] == '|' && digits(0, 4) &&
        digits(5, 2) && digits(8, 2)) {
        // The last piece starts at the day and runs to the end, so it carries "30|Payment|12"
        // along unchanged.
        return std::string(key.substr(0, 4)) + std::string(key.substr(5, 2)) +
               std::string(key.substr(8));
    }
    if (key.size() > 8 && key[8] == '|' && digits(0, 8)) {
        // "20240430|Payment|12" is put together from "2024", "04" and "30|Payment|12" with dashes
        // between them.
        return std::string(key.substr(0, 4)) + "-" + std::string(key.substr(4, 2)) + "-" +
               std::string(key.substr(6));
    }
    return std::nullopt;
}

UnattachedExpensesResult split_expense_rows(std::vector<TransactionRow> sorted_rows,
                                            const std::unordered_set<std::string>& given_ids,
                                            bool attached_only) {
    // Links written by older versions carry dashed dates: each key stands for both forms.
    std::unordered_set<std::string> linked_ids = given_ids;
    // The loop reads given_ids and inserts into the copy, since inserting into the set being
    // walked could rehash it and invalidate the iterator.
    for (const auto& id : given_ids) {
        if (auto other = other_date_form(id)) {
            linked_ids.insert(std::move(*other));
        }
    }
    UnattachedExpensesResult result;
    std::vector<TransactionRow> attached;
    std::vector<TransactionRow> unattached;
    for (auto& row : sorted_rows) {
        bool linked = false;
        if (!linked_ids.empty()) {
            // One matching key is enough, so a link that carries only the GUID or only the
            // composite still attaches the row.
            for (const auto& key : voucher_link_keys(row)) {
                if (linked_ids.contains(key)) {
                    linked = true;
                    break;
                }
            }
        }
        if (linked) {
            attached.push_back(std::move(row));
        } else {
            // The total covers every unattached row, including those cut off below, and is filled
            // in even when the attached side is asked for.
            result.total_unattached_amount += row.amount;
            unattached.push_back(std::move(row));
        }
    }
    // Both counts are taken before the cut. With 620 unattached rows and a limit of 500,
    // unattached_count stays 620 while 500 rows are answered and truncated is set.
    result.attached_count = static_cast<std::uint32_t>(attached.size());
    result.unattached_count = static_cast<std::uint32_t>(unattached.size());
    result.total_in_range = result.attached_count + result.unattached_count;
    auto& answered = attached_only ? attached : unattached;
    result.truncated = answered.size() > masters::transaction_row_limit;
    if (result.truncated) {
        answered.resize(masters::transaction_row_limit);
    }
    result.vouchers = std::move(answered);
    return result;
}

std::expected<UnattachedExpensesResult, std::string> find_unattached_expenses(
    tally::TallyState& tally, documents::DocumentsState& documents,
    const UnattachedExpensesQuery& query, tally::GatewayRuntime& runtime) {
    // A refused company name ends the command here, before the gateway is asked for anything.
    auto trimmed = masters::require_tally_company(query.company);
    if (!trimmed) {
        return std::unexpected(std::move(trimmed.error()));
    }
    auto company = masters::resolve_reachable_company(tally, *trimmed);
    if (!company) {
        return std::unexpected(std::move(company.error()));
    }
    std::vector<records::GroupDto> groups;
    // Groups and ledgers are chosen independently: a caller that passes only one of them still
    // causes a read of the other.
    if (query.master_groups) {
        groups = *query.master_groups;
    } else {
        auto fetched = masters::fetch_groups(tally, *company, runtime);
        if (!fetched) {
            return std::unexpected(std::move(fetched.error()));
        }
        groups = std::move(*fetched);
    }
    std::vector<records::LedgerDto> ledgers;
    if (query.master_ledgers) {
        ledgers = *query.master_ledgers;
    } else {
        auto fetched = masters::fetch_ledgers(tally, *company, runtime);
        if (!fetched) {
            return std::unexpected(std::move(fetched.error()));
        }
        ledgers = std::move(*fetched);
    }
    // The default applies only when no list was given; an empty list is passed on as it is.
    auto resolved_groups = masters::resolve_group_names(
        groups, query.groups.value_or(std::vector<std::string>{"expenses"}));
    if (!resolved_groups) {
        return std::unexpected(std::move(resolved_groups.error()));
    }
    auto expense_ledgers = masters::ledgers_under_groups(groups, ledgers, *resolved_groups, true);
    if (!expense_ledgers) {
        return std::unexpected(std::move(expense_ledgers.error()));
    }
    std::unordered_set<std::string> ledger_names;
    masters::extend_cloned_strings(ledger_names, *expense_ledgers);
    const masters::LedgerNameSet expense_set(ledger_names);
    std::optional<std::unordered_set<std::string>> voucher_types;
    // When no types were asked for, the optional stays empty and the type filter is off.
    if (query.voucher_types) {
        voucher_types = lowercase_name_set(*query.voucher_types);
    }
    auto vouchers =
        masters::fetch_day_book(documents.day_book, tally, *company, query.from, query.to, runtime);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    auto rows = collect_unattached_expense_rows(**vouchers, expense_set, voucher_types, query.min_amount);
    masters::sort_transaction_rows(rows);
    // Links are looked up under the trimmed name the caller gave, while the gateway reads use the
    // name that resolve_reachable_company answered.
    auto linked = documents::linked_target_ids(*documents.pool, *trimmed, voucher_target_type);
    if (!linked) {
        return std::unexpected(std::move(linked.error().message));
    }
    auto result = split_expense_rows(std::move(rows), *linked, query.attached_only);
    // The resolved names are moved out only now because ledgers_under_groups needed them earlier.
    // ledger_count is the number of ledgers searched, not of those that had vouchers.
    result.resolved_groups = std::move(*resolved_groups);
    result.ledger_count = static_cast<std::uint32_t>(expense_ledgers->size());
    return result;
}

}  // namespace zorvane::statements
