/*
 * Reads groups and ledgers from TallyPrime and shapes them into the group tree, the plain ledger
 * list and the TDS details of a ledger. The blocking functions need only a connection;
 * `fetch_groups` and `fetch_ledgers` take the state and derive that connection from it. Only
 * `fetch_groups` uses the group cache. The TDS part parses two raw answers together, because a
 * ledger's place under a group can only be told from the group answer.
 */
#include "src/masters/group_ledger_queries.h"

#include "src/masters/company_gate.h"
#include "src/masters/company_queries.h"
#include "src/masters/gateway_calls.h"
#include "src/masters/group_tree.h"
#include "src/masters/master_lookups.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"
#include "tally_client/client/answer_values.h"
#include "tally_client/client/client_operations.h"

namespace zorvane::masters {
namespace {

// Absent text, text that is no amount, zero and negative values all come back as none, which lets
// `read_tds_rate` move on to its next tag.
std::optional<double> positive_number(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto value = tally_client::parse_amount(*text);
    if (value && *value > 0) {
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::expected<GroupsAndLedgers, std::string> fetch_groups_blocking(
    const tally::TallyConnection& connection, tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::master_timeout, "fetch_groups");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    // Groups and ledgers are two separate calls on one client, and the tree needs both. If the
    // ledger call fails, the groups already read are dropped.
    auto groups = call_tally(*gateway, "get_groups", tally_client::get_groups, runtime);
    if (!groups) {
        return std::unexpected(std::move(groups.error()));
    }
    auto ledgers = call_tally(*gateway, "get_ledgers", tally_client::get_ledgers, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    return GroupsAndLedgers{std::move(*groups), std::move(*ledgers)};
}

std::expected<std::vector<LedgerDto>, std::string> fetch_ledgers_blocking(
    const tally::TallyConnection& connection, std::string operation,
    tally::GatewayRuntime& runtime) {
    auto gateway = open_gateway(connection, tally::master_timeout, std::move(operation));
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto ledgers = call_tally(*gateway, "get_ledgers", tally_client::get_ledgers, runtime);
    if (!ledgers) {
        return std::unexpected(std::move(ledgers.error()));
    }
    std::vector<LedgerDto> records;
    records.reserve(ledgers->size());
    for (tally_client::TallyLedger& ledger : *ledgers) {
        records.push_back(LedgerDto{std::move(ledger.name), std::move(ledger.parent)});
    }
    return records;
}

std::expected<std::vector<GroupDto>, std::string> fetch_groups(
    tally::TallyState& state, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime) {
    // The company is resolved first because the resolved name is the cache key for both the lookup
    // and the store. An unreachable company therefore fails even if its groups are cached.
    auto resolved = resolve_reachable_company(state, company);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    if (auto cached = state.cached_groups(*resolved)) {
        return std::move(*cached);
    }
    // Noted before the read: a write that empties the cache while TallyPrime is being read
    // makes what this read brings back stale, and it must not be stored.
    const auto generation = state.group_cache_generation();
    auto read = fetch_groups_blocking(tally::tally_connection_for_company(state, *resolved), runtime);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto tree = build_group_tree(std::move(read->groups), read->ledgers);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    // The store gets the tree as an lvalue because the same tree is returned next. The caller
    // receives it even when a newer generation keeps it out of the cache.
    state.store_group_cache_if_current(generation, *resolved, *tree);
    return tree;
}

std::expected<std::vector<LedgerDto>, std::string> fetch_ledgers(
    const tally::TallyState& state, const std::optional<std::string>& company,
    tally::GatewayRuntime& runtime) {
    return fetch_ledgers_blocking(tally::tally_connection_for_company(state, company),
                                  "fetch_ledgers", runtime);
}

tally::GroupParentMap read_group_parent_map(std::string_view answer) {
    return read_group_masters(answer).parents;
}

// The second tag is consulted only when the first yields no text, so an ISTDSAPPLICABLE of "No" is
// final even beside a TDSAPPLICABLE of "Yes".
bool read_tds_applicable(std::string_view ledger_element) {
    auto text = tally::xml_first_tag_text(ledger_element, "ISTDSAPPLICABLE");
    if (!text) {
        text = tally::xml_first_tag_text(ledger_element, "TDSAPPLICABLE");
    }
    return text && util::ascii_iequals(*text, "yes");
}

// A TDSRATE of 0 counts as not given: with a RATE of 10 the result is 10, whereas a TDSRATE of 2
// wins over that RATE.
std::optional<double> read_tds_rate(std::string_view ledger_element) {
    if (auto rate = positive_number(tally::xml_first_tag_text(ledger_element, "TDSRATE"))) {
        return rate;
    }
    return positive_number(tally::xml_first_tag_text(ledger_element, "RATE"));
}

LedgerTdsInfo read_ledger_tds_info(std::string_view ledgers_answer,
                                   std::string_view groups_answer, std::string_view ledger) {
    const tally::GroupParentMap parents = read_group_parent_map(groups_answer);
    LedgerTdsInfo info;
    // One pass does two jobs: it picks up the settings of the asked ledger and collects the TDS
    // ledgers. An element may serve both. If no name matches, the settings keep their initial
    // values and no error is raised; if several match, the last one counts.
    for (const std::string_view element : tally::xml_tag_bodies(ledgers_answer, "LEDGER")) {
        auto name = tally::xml_attribute_value(element, "NAME");
        if (!name) {
            continue;
        }
        const auto deductee_type = tally::xml_first_tag_text(element, "TDSDEDUCTEETYPE");
        if (util::ascii_iequals(*name, ledger)) {
            info.tds_applicable = read_tds_applicable(element);
            info.deductee_type = deductee_type;
        }
        const std::string parent = tally::xml_first_tag_text(element, "PARENT").value_or("");
        const auto tax_type = tally::xml_first_tag_text(element, "TAXTYPE");
        // Both conditions must hold. A ledger in that group with tax type GST is left out, and so
        // is a "TDS" one outside it.
        if (tally::is_within_group(parents, parent, "Duties & Taxes") && tax_type &&
            util::ascii_iequals(*tax_type, "tds")) {
            // The name is moved away here, so the comparison with `ledger` has to stay above this
            // point.
            info.ledgers.push_back(
                records::TdsLedger{std::move(*name), read_tds_rate(element), deductee_type});
        }
    }
    return info;
}

std::expected<LedgerTdsInfo, std::string> tally_ledger_tds_info_blocking(
    const tally::TallyConnection& connection, std::string_view company, std::string_view ledger,
    tally::GatewayRuntime& runtime) {
    const auto answers = run_company_details_requests(
        connection, company,
        {{"TdsLedgers", "Ledger", "Name, Parent, IsTDSApplicable, TDSDeducteeType, TaxType, TDSRate"},
         {"TdsGroups", "Group", "Name, Parent"}},
        runtime);
    if (!answers) {
        return std::unexpected(answers.error());
    }
    // The indexes follow the order of the requests above, ledgers first and groups second. Swap
    // one and the other must follow.
    return read_ledger_tds_info((*answers)[0], (*answers)[1], ledger);
}

}  // namespace zorvane::masters
