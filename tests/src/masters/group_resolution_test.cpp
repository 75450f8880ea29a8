/*
 * Checks how a typed group name is turned into the company's groups, and how the ledgers under
 * such groups are collected. Resolution tries the aliases first, then an exact name, then
 * containment, and answers with an error text when nothing or too much matches. Collecting takes
 * the ledgers directly under the requested groups or, on request, those of the sub-groups too,
 * which needs a walk over the parent links. The data is built in memory, so no TallyPrime double
 * takes part.
 */
#include "src/masters/group_resolution.h"

#include <gtest/gtest.h>

namespace zorvane::masters {
namespace {

using Names = std::vector<std::string>;

// The flag, the nature and the count get filler values; the results expected here turn on names
// and parents.
GroupDto group(std::string name, std::optional<std::string> parent = std::nullopt) {
    return GroupDto{std::move(name), std::move(parent), false, std::nullopt, 0};
}

// The capitals of INDIRECT EXPENSES show whose spelling a result carries, and Direct Expenses is
// absent on purpose for the alias cases. The group Bank competes with the alias of the same name.
const std::vector<GroupDto> company_groups = {
    group("INDIRECT EXPENSES"),  group("Sundry Creditors", "Current Liabilities"),
    group("Sundry Debtors", "Current Assets"), group("Bank"),
    group("Bank Accounts", "Current Assets"), group("Bank OD A/c", "Loans (Liability)"),
    group("Current Assets"),     group("Current Liabilities"),
};

// Flattens names or error into one string, so that a table row checks order, number and spelling
// in a single comparison.
std::string resolved(const std::vector<GroupDto>& groups, std::string_view name) {
    const auto result = resolve_group_name(groups, name);
    if (!result) {
        return "error: " + result.error();
    }
    std::string joined;
    for (const std::string& each : *result) {
        joined += (joined.empty() ? "" : "|") + each;
    }
    return joined;
}

TEST(GroupNameResolution, AliasesExactNamesAndParts) {
    // "bank" gives the two alias groups although a group named Bank exists, so an alias beats an
    // exact name. Direct Expenses is returned even though the company lacks it.
    const std::pair<std::string_view, std::string> cases[] = {
        // Aliases first, in the company's spelling where it has the group.
        {" Expenses ", "INDIRECT EXPENSES|Direct Expenses"},
        {"bank", "Bank Accounts|Bank OD A/c"},
        {"CREDITORS", "Sundry Creditors"},
        {"revenue", "Sales Accounts|Direct Incomes|Indirect Incomes"},
        // Exact name, ASCII case aside.
        {" sundry creditors", "Sundry Creditors"},
        {"current assets", "Current Assets"},
        // Containment either way, when it picks one group.
        {"credit", "Sundry Creditors"},
        {"Sundry Creditors Mumbai", "Sundry Creditors"},
        {"sundry",
         "error: Group name 'sundry' is ambiguous. Candidates: Sundry Creditors, Sundry Debtors. "
         "Ask the user which to use."},
        {"Fixed",
         "error: No group matches 'Fixed'. Call list_groups or try an alias like expenses, sales, "
         "creditors."},
        {"  ", "error: group name is required"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(resolved(company_groups, name), expected) << name;
    }
    // Without groups there is no company spelling to borrow, so the alias's own spelling is
    // returned.
    EXPECT_EQ(resolved({}, "expenses"), "Indirect Expenses|Direct Expenses");
}

TEST(GroupNameResolution, AmbiguityListsTheFirstTwelveCandidates) {
    std::vector<GroupDto> groups;
    for (int i = 1; i <= 13; ++i) {
        groups.push_back(group("Branch " + std::to_string(i)));
    }
    const std::string message = resolved(groups, "branch");
    // The full stop straight after "Branch 12" pins it as the last candidate listed; the
    // thirteenth is left out without a hint.
    EXPECT_NE(message.find("Branch 12. Ask"), std::string::npos) << message;
    EXPECT_EQ(message.find("Branch 13"), std::string::npos) << message;
}

TEST(GroupNameResolution, SeveralNamesAreJoinedWithoutRepeatsOrFailAtTheFirstFault) {
    // "expenses" already yields INDIRECT EXPENSES, so the second name resolves to a repeat and
    // adds nothing.
    const auto joined = resolve_group_names(company_groups, {"expenses", "Indirect Expenses"});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, (Names{"INDIRECT EXPENSES", "Direct Expenses"}));
    // "bank" resolves by itself, but one bad name fails the whole call and no partial list comes
    // back.
    const auto failed = resolve_group_names(company_groups, {"bank", "nothing like it"});
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("No group matches 'nothing like it'")) << failed.error();
}

TEST(LedgersUnderGroups, DirectOrWithSubGroupsOnceEachInGroupOrder) {
    // Stationery names its parent as "office", so the walk down must ignore case.
    const std::vector<GroupDto> groups = {
        group("Indirect Expenses"), group("Office", "Indirect Expenses"),
        group("Stationery", "office"), group("Sundry Creditors")};
    // RENT repeats Rent in another case and is dropped, the first spelling being kept. "Indirect
    // Expenses " with its trailing space matches no group: a ledger's parent is not trimmed here,
    // while a requested name is.
    const std::vector<LedgerDto> ledgers = {
        {"Rent", "Indirect Expenses"},  {"RENT", "Indirect Expenses"},
        {"Paper", "Stationery"},        {"Electricity", "Office"},
        {"Acme", "Sundry Creditors"},   {"Trailing", "Indirect Expenses "},
        {"No Parent", std::nullopt},    {"Both", "sundry creditors"},
    };
    struct Case {
        Names requested;
        bool sub_groups;
        Names expected;
    };
    // The last row requests Office together with its own parent; Electricity and Paper are reached
    // twice but listed once. The expected names stand in alphabetical order.
    const Case cases[] = {
        {{"Indirect Expenses"}, false, {"Rent"}},
        {{"Indirect Expenses"}, true, {"Electricity", "Paper", "Rent"}},
        {{"Sundry Creditors", " Indirect Expenses "}, false, {"Acme", "Both", "Rent"}},
        {{"Office", "Indirect Expenses"}, true, {"Electricity", "Paper", "Rent"}},
    };
    for (const Case& c : cases) {
        const auto found = ledgers_under_groups(groups, ledgers, c.requested, c.sub_groups);
        ASSERT_TRUE(found.has_value()) << found.error();
        EXPECT_EQ(*found, c.expected) << c.requested.front() << " " << c.sub_groups;
    }
    // Office is valid, yet the blank name beside it fails the call.
    const auto blank = ledgers_under_groups(groups, ledgers, {"Office", " "}, false);
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(), "group name is required");
}

TEST(LedgersUnderGroups, ALoopInHandedInGroupsFailsTheWalk) {
    const std::vector<GroupDto> groups = {group("A", "B"), group("B", "A")};
    const auto found = ledgers_under_groups(groups, {{"L", "A"}}, {"A"}, true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "Cyclic group relationship detected near 'A'");
    // Without sub-groups the parent links are not followed, so the same loop does no harm.
    const auto direct = ledgers_under_groups(groups, {{"L", "A"}}, {"A"}, false);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, (Names{"L"}));
}

// With a recursive walk, 30,000 levels would mean as many nested calls and could exhaust the
// stack. The single ledger sits at the very bottom, so finding it proves that the whole chain was
// walked.
TEST(LedgersUnderGroups, ADeepChainIsWalkedWithoutRecursion) {
    std::vector<GroupDto> groups = {group("G0")};
    for (int i = 1; i <= 30000; ++i) {
        groups.push_back(group("G" + std::to_string(i), "G" + std::to_string(i - 1)));
    }
    const auto found = ledgers_under_groups(groups, {{"Deep", "G30000"}}, {"G0"}, true);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (Names{"Deep"}));
}

}  // namespace
}  // namespace zorvane::masters
