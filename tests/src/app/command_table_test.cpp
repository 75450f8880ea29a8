// The command table: complete, exact names, and only built commands registered.
#include "src/app/command_table.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::app {
namespace {

TEST(CommandTable, HoldsEveryNameOnceWithItsMode) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 122U);
    std::set<std::string_view> names;
    std::map<int, int> per_subsystem;
    int synchronous = 0;
    for (const auto& entry : table) {
        // `insert` reports false for a name already in the set, so a duplicate fails here and is
        // named.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        EXPECT_GE(entry.name.size(), 7U) << entry.name;
        // Both bounds are met exactly: `app_log` has 7 characters and
        // `documents_clear_company_organizations` has 37.
        EXPECT_LE(entry.name.size(), 37U) << entry.name;
        ++per_subsystem[entry.subsystem];
        synchronous += entry.mode == CommandMode::synchronous ? 1 : 0;
        // Compares addresses, not contents: the lookup must return the table's own entry, and
        // `command_table` must give a view of that same storage.
        EXPECT_EQ(find_command(entry.name), &entry);
    }
    EXPECT_EQ(synchronous, 15);
    const std::map<int, int> expected{{1, 11}, {3, 6},   {5, 23}, {6, 6},  {7, 8}, {8, 5},
                                      {9, 16}, {10, 28}, {11, 4}, {12, 6}, {13, 9}};
    // The counts add up to the 122 entries. Subsystems 2 and 4 have no entry, and one added there
    // would show up as an extra key.
    EXPECT_EQ(per_subsystem, expected);
}

// The lookup neither trims blanks nor folds case, and a longer name that begins with a known one
// is no match. An empty name gives null as well.
TEST(CommandTable, LooksNamesUpExactly) {
    for (const char* name :
         {"Tally_status", "tally_status ", " tally_status", "tally_statusX", "TALLY_STATUS", ""}) {
        EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
    }
    EXPECT_NE(find_command("tally_status"), nullptr);
}

// Guards against a body registered under the wrong mode: the synchronous ones are the
// fifteen that answer inside the dispatcher.
TEST(CommandTable, SynchronousCommandsAreTheShellAndStateOnes) {
    const std::set<std::string_view> expected{"app_log",
                                              "sync_log",
                                              "app_log_reveal",
                                              "sync_log_reveal",
                                              "app_log_save_reply",
                                              "document_queue_pause",
                                              "document_queue_resume",
                                              "documents_set_llm_config",
                                              "documents_set_company_organization",
                                              "documents_clear_company_organizations",
                                              "tally_status",
                                              "tally_set_config",
                                              "tally_get_config",
                                              "tally_set_company",
                                              "tally_get_company"};
    std::set<std::string_view> synchronous;
    for (const auto& entry : command_table()) {
        if (entry.mode == CommandMode::synchronous) {
            synchronous.insert(entry.name);
        }
    }
    // Comparing whole sets catches a change in either direction: a command that became
    // synchronous, and one that stopped being so. A count alone would miss a swap.
    EXPECT_EQ(synchronous, expected);
}

}  // namespace
}  // namespace zorvane::app
