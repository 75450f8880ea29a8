// The packet walk (qpdf) and the form text over mutated small PDFs: text or nothing, never
// a crash, and never more than the limit's characters plus the recognised forms' lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/pdf_worker/xfa_packets.h"
#include "src/util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view pdf(reinterpret_cast<const char*>(bytes), size);
    const auto text = zorvane::pdf_worker::read_xfa_form_fields(pdf, 2000);
    if (text && zorvane::util::count_chars(*text) > 2000 + 200) {
        std::abort();
    }
    return 0;
}
