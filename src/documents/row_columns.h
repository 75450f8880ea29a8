// Reading several text columns of one row into the fields of a record. Pure; any thread.
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "src/documents/db_error.h"
#include "src/documents/sqlite_connection.h"

namespace zorvane::documents {

// Reads each named column into its field, stopping at the first that cannot be read.
// The value type of the read (text, or text or NULL) follows the field's type.
template <typename Field>
[[nodiscard]] std::expected<void, DbError> read_text_columns(
    const Row& row, std::initializer_list<std::pair<std::string_view, Field*>> fields) {
    static_assert(std::is_same_v<Field, std::string> ||
                  std::is_same_v<Field, std::optional<std::string>>);
    for (const auto& [column, field] : fields) {
        auto value = [&] {
            if constexpr (std::is_same_v<Field, std::string>) {
                return row.text(column);
            } else {
                return row.optional_text(column);
            }
        }();
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        *field = std::move(*value);
    }
    return {};
}

}  // namespace zorvane::documents
