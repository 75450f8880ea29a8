// Row helpers of the CSV commands: projecting records onto requested columns and taking
// the first rows of a sample.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::util {

using Row = std::vector<std::string>;

// A master as the row helpers see it: its name and, when it has one, its parent's name.
struct NamedRecord {
    std::string name;
    std::optional<std::string> parent;
};

// Appends one text per column: the name for "name", the parent (or "") for "parent",
// "" for any other column. Column names compare exactly, case included.
void project_group_columns(const NamedRecord& record, const std::vector<std::string>& columns,
                           Row& row);

// One row per record, in the records' order.
[[nodiscard]] std::vector<Row> ledger_rows_for_columns(const std::vector<NamedRecord>& records,
                                                       const std::vector<std::string>& columns);

// Copies of the first `count` rows (all of them when there are fewer).
[[nodiscard]] std::vector<Row> first_rows(const std::vector<Row>& rows, std::size_t count);

}  // namespace zorvane::util
