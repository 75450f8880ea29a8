/*
 * Checks how the flat groups and ledgers read from TallyPrime become the group list: cleaned
 * parents, primary flags, natures, ledger counts and order. The builder indexes parents by name
 * without regard to case and walks upwards from each group to find its nature; a name met twice on
 * that walk fails the whole build. The nature itself comes from the primary group at the top, so
 * the table of primary groups is checked on its own against a shared fixture.
 */
#include "src/masters/group_tree.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zorvane::masters {
namespace {

using tally_client::TallyGroup;
using tally_client::TallyLedger;

// A failed build is recorded and an empty list returned, so the test goes on to its other checks
// instead of reading a value that is not there.
std::vector<GroupDto> tree(std::vector<TallyGroup> groups, std::vector<TallyLedger> ledgers = {}) {
    auto built = build_group_tree(std::move(groups), ledgers);
    EXPECT_TRUE(built.has_value()) << built.error();
    return built.value_or(std::vector<GroupDto>{});
}

const GroupDto& named(const std::vector<GroupDto>& groups, std::string_view name) {
    for (const GroupDto& group : groups) {
        if (group.name == name) {
            return group;
        }
    }
    static const GroupDto none{"(missing)", std::nullopt, false, std::nullopt, 0};
    ADD_FAILURE() << "no group " << name;
    return none;
}

TEST(GroupTree, ParentsPrimaryFlagsAndNatures) {
    // Parents are trimmed, as "  Sundry Creditors " shows. A blank parent, TallyPrime's root in
    // either case, and a group naming itself all count as no parent and make the group primary.
    // Being primary does not bring a nature: Own Top is no reserved group, so it and the group
    // below it have none.
    const auto groups = tree({
        {"Current Liabilities", std::nullopt},
        {"Sundry Creditors", "Current Liabilities"},
        {"Contractors", "  Sundry Creditors "},
        {"Current Assets", "\x04 Primary"},  // TallyPrime's own root
        {"Loans (Liability)", " \x04primary"},
        {"Direct Incomes", "direct INCOMES"},  // its own name in another case
        {"Blank", "  "},
        {"Orphan", "Nowhere"},
        {"Own Top", std::nullopt},
        {"Below Own Top", "Own Top"},
    });
    struct Case {
        std::string_view name;
        std::optional<std::string> parent;
        bool is_primary;
        std::optional<std::string> nature;
    };
    const Case cases[] = {
        {"Current Liabilities", std::nullopt, true, "liability"},
        {"Sundry Creditors", "Current Liabilities", false, "liability"},
        {"Contractors", "Sundry Creditors", false, "liability"},
        {"Current Assets", std::nullopt, true, "asset"},
        {"Loans (Liability)", std::nullopt, true, "liability"},
        {"Direct Incomes", std::nullopt, true, "income"},
        {"Blank", std::nullopt, true, std::nullopt},
        // The walk ends at a parent that names no group: no nature, not primary.
        {"Orphan", "Nowhere", false, std::nullopt},
        {"Own Top", std::nullopt, true, std::nullopt},
        {"Below Own Top", "Own Top", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const GroupDto& group = named(groups, c.name);
        EXPECT_EQ(group.parent, c.parent) << c.name;
        EXPECT_EQ(group.is_primary, c.is_primary) << c.name;
        EXPECT_EQ(group.nature, c.nature) << c.name;
    }
}

// The nature TallyPrime's own flags give a group: the revenue groups are incomes and
// expenses, the others liabilities and assets; deemed positive is the debit side.
std::string_view nature_of_flags(bool is_revenue, bool is_deemed_positive) {
    if (is_revenue) {
        return is_deemed_positive ? "expense" : "income";
    }
    return is_deemed_positive ? "asset" : "liability";
}

TEST(GroupTree, EveryPrimaryGroupHasTheNatureTallyPrimesFlagsGiveIt) {
    // The fifteen reserved groups with their flags as TallyPrime answers them, shared with
    // the interface's books reader.
    std::ifstream file(std::filesystem::path(ZORVANE_SHARED_FIXTURES_DIR) / "reserved_groups.json");
    std::ostringstream text;
    text << file.rdbuf();
    const nlohmann::json groups = nlohmann::json::parse(text.str()).at("groups");
    // Pins the number of groups, so that a shortened fixture cannot pass by checking less.
    ASSERT_EQ(groups.size(), 15U);
    for (const nlohmann::json& group : groups) {
        const std::string name = group.at("name").get<std::string>();
        EXPECT_EQ(primary_group_nature(name),
                  nature_of_flags(group.at("ISREVENUE") == "Yes", group.at("ISDEEMEDPOSITIVE") == "Yes"))
            << name;
    }
    // The name is trimmed and compared without case. Sundry Debtors has no nature of its own here,
    // because a sub-group receives one through the walk to its primary group.
    EXPECT_EQ(primary_group_nature("Branch / Divisions"), "liability");
    EXPECT_EQ(primary_group_nature("sales accounts"), "income");
    EXPECT_EQ(primary_group_nature(" Current Assets "), "asset");
    EXPECT_EQ(primary_group_nature("Primary"), std::nullopt);
    EXPECT_EQ(primary_group_nature("Sundry Debtors"), std::nullopt);
}

// The two sides are treated differently: a ledger's parent is trimmed and lower-cased, a group's
// name is lower-cased only. So " sundry debtors " counts for Sundry Debtors, while "spaced" does
// not count for the group " Spaced ".
TEST(GroupTree, LedgerCountsAreDirectAndMatchTheUntrimmedGroupName) {
    const auto groups = tree(
        {{"Sundry Debtors", "Current Assets"},
         {"Current Assets", std::nullopt},
         {" Spaced ", std::nullopt},
         {"Parent Of Ten", std::nullopt},
         {"Child", "Parent Of Ten"}},
        {{"A", " sundry debtors "},
         {"B", "Sundry Debtors"},
         {"C", "spaced"},
         {"D", std::nullopt},
         {"E", "  "},
         {"F", "Child"},
         {"G", "child"}});
    EXPECT_EQ(named(groups, "Sundry Debtors").ledger_count, 2U);
    EXPECT_EQ(named(groups, " Spaced ").ledger_count, 0U);
    EXPECT_EQ(named(groups, "Parent Of Ten").ledger_count, 0U);
    EXPECT_EQ(named(groups, "Child").ledger_count, 2U);
    // The two ledgers of Sundry Debtors are not added to the group above it.
    EXPECT_EQ(named(groups, "Current Assets").ledger_count, 0U);
}

TEST(GroupTree, LoopsFailNamingTheFirstGroupWhoseWalkMetANameTwice) {
    // In the first row the walk from A goes A, B, C, B. A is outside the loop but is named, since
    // its walk comes first in list order. In the second, "Fine" passes and the loop shows only
    // when "y" and "x" are matched to Y and X without case.
    const std::vector<std::pair<std::vector<TallyGroup>, std::string>> cases = {
        {{{"A", "B"}, {"B", "C"}, {"C", "B"}}, "A"},
        {{{"Fine", std::nullopt}, {"X", "Y"}, {"y", "x"}}, "X"},
        {{{"Long", "L1"}, {"L1", "L2"}, {"L2", "L3"}, {"L3", "long"}}, "Long"},
    };
    for (const auto& [groups, culprit] : cases) {
        const auto built = build_group_tree(groups, {});
        ASSERT_FALSE(built.has_value()) << culprit;
        EXPECT_EQ(built.error(), "Cyclic group relationship detected near '" + culprit + "'");
    }
}

// Compared as raw bytes, BANK ACCOUNTS would come before Bank. Lower-cased, "bank" is a prefix and
// goes first. Zeta and zeta have equal keys, so they keep their input order and a stable sort is
// needed.
TEST(GroupTree, SortsByLowerCasedNameKeepingTheOrderOfEqualNames) {
    const auto groups = tree({{"branch / divisions", std::nullopt},
                              {"Bank OD A/c", std::nullopt},
                              {"BANK ACCOUNTS", std::nullopt},
                              {"Bank", std::nullopt},
                              {"Zeta", std::nullopt},
                              {"zeta", std::nullopt}});
    std::vector<std::string> names;
    for (const GroupDto& group : groups) {
        names.push_back(group.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Bank", "BANK ACCOUNTS", "Bank OD A/c",
                                               "branch / divisions", "Zeta", "zeta"}));
}

TEST(GroupTree, LaterGroupOfTheSameNameDecidesTheWalk) {
    // The second "sundry creditors" (a top-level group of its own) replaces the first in the
    // parent index, so a group under it has no nature.
    const auto groups = tree({{"Sundry Creditors", "Current Liabilities"},
                              {"Current Liabilities", std::nullopt},
                              {"Contractors", "Sundry Creditors"},
                              {"sundry creditors", std::nullopt}});
    EXPECT_EQ(named(groups, "Contractors").nature, std::nullopt);
    // The first one's own walk stops at itself: it becomes primary.
    EXPECT_TRUE(named(groups, "Sundry Creditors").is_primary);
    // The parent it was given, Current Liabilities, is lost as well, because the index entry for
    // its name now holds no parent.
    EXPECT_EQ(named(groups, "Sundry Creditors").parent, std::nullopt);
}

// A ledger naming an absent group does not bring that group into being.
TEST(GroupTree, EmptyGroupListGivesNothing) {
    EXPECT_TRUE(tree({}, {{"Cash", "Cash-in-Hand"}}).empty());
}

}  // namespace
}  // namespace zorvane::masters
