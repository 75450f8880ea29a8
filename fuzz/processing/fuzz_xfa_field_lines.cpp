// The XFA field-line walk over any text: lines or nothing, never a crash; the same text
// gives the same lines; every line has a field name and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/processing/xfa_form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(bytes), size);
    const std::string first = zorvane::processing::xfa_xml_field_lines(xml);
    if (first != zorvane::processing::xfa_xml_field_lines(xml)) {
        std::abort();
    }
    std::size_t start = 0;
    while (start < first.size()) {
        const auto end = std::min(first.find('\n', start), first.size());
        if (std::string_view(first).substr(start, end - start).find(": ") == std::string_view::npos) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
