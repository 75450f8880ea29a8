// The group tree, group-name resolution and ledger selection of a large company: 500 groups
// (the fifteen primary groups and sub-groups up to five levels below them) and 20,000
// ledgers, ten loose names resolved and the ledgers under them selected with sub-groups.
// Target: under 50 ms for the whole step.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "src/masters/group_resolution.h"
#include "src/masters/group_tree.h"

namespace {

using zorvane::tally_client::TallyGroup;
using zorvane::tally_client::TallyLedger;

struct Company {
    std::vector<TallyGroup> groups;
    std::vector<TallyLedger> ledgers;
    std::vector<zorvane::records::LedgerDto> ledger_records;
};

Company large_company() {
    Company company;
    const char* primaries[] = {"Branch / Divisions", "Capital Account", "Current Assets",
                               "Current Liabilities", "Direct Expenses", "Direct Incomes",
                               "Fixed Assets", "Indirect Expenses", "Indirect Incomes",
                               "Investments", "Loans (Liability)", "Misc. Expenses (ASSET)",
                               "Purchase Accounts", "Sales Accounts", "Suspense A/c"};
    for (const char* primary : primaries) {
        company.groups.push_back({primary, "\x04 Primary"});
    }
    for (const char* named : {"Sundry Debtors", "Sundry Creditors", "Bank Accounts", "Cash-in-Hand"}) {
        company.groups.push_back({named, "Current Assets"});
    }
    while (company.groups.size() < 500) {
        const std::size_t index = company.groups.size();
        // Each new group hangs under one made a little earlier, which gives chains several
        // levels deep below every primary group.
        const std::string parent = company.groups[index / 3].name;
        company.groups.push_back({"Group " + std::to_string(index), parent});
    }
    for (std::size_t i = 0; i < 20000; ++i) {
        company.ledgers.push_back(
            {"Ledger " + std::to_string(i), company.groups[(i * 7) % company.groups.size()].name});
        company.ledger_records.push_back({company.ledgers.back().name, company.ledgers.back().parent});
    }
    return company;
}

void BM_GroupTreeResolutionAndLedgerSelection(benchmark::State& state) {
    const Company company = large_company();
    const std::vector<std::string> names = {"expenses", "sales",       "creditors",  "bank",
                                            "assets",   "Group 250",   "group 25",   "cash",
                                            "liabilities", "Investments"};
    std::size_t selected = 0;
    for (auto _ : state) {
        auto tree = zorvane::masters::build_group_tree(company.groups, company.ledgers);
        auto resolved = tree ? zorvane::masters::resolve_group_names(*tree, names)
                             : std::unexpected(tree.error());
        auto ledgers = resolved ? zorvane::masters::ledgers_under_groups(
                                      *tree, company.ledger_records, *resolved, true)
                                : std::unexpected(resolved.error());
        if (!ledgers) {
            state.SkipWithError(ledgers.error().c_str());
            break;
        }
        selected = ledgers->size();
        benchmark::DoNotOptimize(selected);
    }
    state.counters["ledgers_selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_GroupTreeResolutionAndLedgerSelection)->Unit(benchmark::kMillisecond);

}  // namespace
