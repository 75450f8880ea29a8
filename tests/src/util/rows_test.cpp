/*
 * Checks how named records become table rows for requested columns, and how a row list is cut to a
 * count.
 */
#include "src/util/rows.h"

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

TEST(LedgerRowsForColumns, ProjectsNameAndParentAndBlanksTheRest) {
    const std::vector<NamedRecord> records{{"Cash", std::nullopt}, {"HDFC Bank", "Bank Accounts"}};
    // Column names match by exact case, so "Parent" stays blank while "parent" is filled.
    const auto rows = ledger_rows_for_columns(records, {"name", "Parent", "parent", "gstin"});
    const std::vector<Row> expected{{"Cash", "", "", ""}, {"HDFC Bank", "", "Bank Accounts", ""}};
    EXPECT_EQ(rows, expected);
    // Without columns, each record still yields one empty row.
    EXPECT_EQ(ledger_rows_for_columns(records, {}), (std::vector<Row>{{}, {}}));
}

TEST(FirstRows, TakesAtMostTheCount) {
    const std::vector<Row> rows{{"a"}, {"b"}, {"c"}};
    EXPECT_EQ(first_rows(rows, 5), rows);
    EXPECT_EQ(first_rows(rows, 2), (std::vector<Row>{{"a"}, {"b"}}));
    EXPECT_TRUE(first_rows(rows, 0).empty());
}

}  // namespace
}  // namespace zorvane::util
