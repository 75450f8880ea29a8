/*
 * Builds CSV rows from records, one cell for each requested column, and copies the leading rows of
 * a table. Cell order follows the column list, so a row lines up with a header made from the same
 * list.
 */
#include "src/util/rows.h"

#include <algorithm>

namespace zorvane::util {

void project_group_columns(const NamedRecord& record, const std::vector<std::string>& columns,
                           Row& row) {
    for (const auto& column : columns) {
        if (column == "name") {
            row.push_back(record.name);
        } else if (column == "parent") {
            row.push_back(record.parent.value_or(std::string{}));
        } else {
            // An unknown column still takes a cell, or later cells would shift left: "name",
            // "amount", "parent" gives the name, "" and the parent.
            row.emplace_back();
        }
    }
}

std::vector<Row> ledger_rows_for_columns(const std::vector<NamedRecord>& records,
                                         const std::vector<std::string>& columns) {
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const auto& record : records) {
        Row row;
        row.reserve(columns.size());
        project_group_columns(record, columns, row);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> first_rows(const std::vector<Row>& rows, std::size_t count) {
    // Clamping keeps the end iterator inside the rows when count is larger.
    const auto taken = std::min(count, rows.size());
    return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(taken)};
}

}  // namespace zorvane::util
