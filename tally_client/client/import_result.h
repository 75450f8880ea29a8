// ImportResult: what TallyPrime answers to an Import Data request, by which the whole
// program judges an import. A plain value; the reader keeps nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::tally_client {

struct ImportResult {
    // TallyPrime's numbers as they stand: no relation between them is enforced.
    std::int64_t created = 0;
    std::int64_t altered = 0;
    std::int64_t deleted = 0;
    std::int64_t combined = 0;
    std::int64_t ignored = 0;
    std::int64_t errors = 0;
    std::int64_t cancelled = 0;
    std::int64_t exceptions = 0;
    // Identifiers stay texts; they are never converted to numbers.
    std::optional<std::string> last_master_id;
    std::optional<std::string> last_voucher_id;
    // One entry per LINEERROR element, in document order.
    std::vector<std::string> line_errors;

    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// Never fails: an unreadable answer gives the all-default record, and a fault in the XML
// ends the reading with the values read before it.
[[nodiscard]] ImportResult read_import_result(std::string_view answer);

}  // namespace zorvane::tally_client
