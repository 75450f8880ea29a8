// Feeds one tally.ini text to the Data-line reader and checks what it promises whatever the
// text: a value is never empty, carries no double quote at either end and comes from the
// text itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "src/import_export/tally_data_dir_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zorvane::fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = zorvane::import_export::tally_ini_data_value(text);
    if (value) {
        require(!value->empty());
        require(value->front() != '"' && value->back() != '"');
        require(text.find(*value) != std::string_view::npos);
    }
    return 0;
}
