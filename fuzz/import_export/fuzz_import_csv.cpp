// Feeds one input to the import reader and a dry run of each kind over it, and checks what
// they promise whatever the input: cells are trimmed, valid UTF-8 and never empty all at
// once in a row; rows keep rising lines; the dry run never lists more than 25 findings of a
// kind, counts at least what it lists, and counts no more outcomes than rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "src/import_export/import_csv.h"
#include "src/import_export/import_dryrun.h"
#include "src/util/text.h"

namespace {

using namespace zorvane::import_export;
namespace util = zorvane::util;

using zorvane::fuzz::require;

void check_cell(std::string_view cell) {
    require(util::is_valid_utf8(cell));
    require(util::trim_unicode_whitespace(cell).size() == cell.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = parse_import_csv(std::string(reinterpret_cast<const char*>(data), size));
    if (!table) {
        return 0;
    }
    for (const auto& header : table->headers()) {
        check_cell(header);
    }
    std::size_t previous_line = 1;
    for (std::size_t index = 0; index < table->row_count(); ++index) {
        const auto row = table->row(index);
        bool any_value = false;
        for (std::size_t cell = 0; cell < row.size(); ++cell) {
            check_cell(row[cell]);
            any_value = any_value || !row[cell].empty();
        }
        require(any_value);
        require(table->row_line(index) > previous_line);
        previous_line = table->row_line(index);
    }
    // Every header maps a target field, so the checks see real cells.
    ImportMapping mapping;
    const char* fields[] = {"name", "parent", "opening_balance", "date", "debit_ledger",
                            "credit_ledger", "amount", "voucher_type"};
    for (std::size_t index = 0; index < table->headers().size() && index < 8; ++index) {
        mapping.fields[fields[index]] = table->headers()[index];
    }
    const LedgerNameSet existing{"cash", "bank"};
    for (const auto entity : {ImportEntityType::group, ImportEntityType::ledger,
                              ImportEntityType::voucher}) {
        const auto result = dry_run_table(*table, entity, mapping, std::string("Payment"), existing);
        require(result.total_rows == table->row_count());
        require(result.warnings.size() <= dry_run_list_limit);
        require(result.errors.size() <= dry_run_list_limit);
        require(result.warning_count >= result.warnings.size());
        require(result.error_count >= result.errors.size());
        require(result.will_create + result.will_alter <= result.total_rows);
    }
    return 0;
}
