// The reader of the PDF helper's answer, which comes from a process that has read a hostile
// file: any bytes must give an answer or a refusal, never a crash, and an answer read twice
// must read the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "src/processing/pdf_helper_answer.h"

using zorvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const auto first = zorvane::processing::read_pdf_helper_answer(text);
    const auto second = zorvane::processing::read_pdf_helper_answer(text);
    require(first.has_value() == second.has_value());
    if (first) {
        require(first->detection == second->detection);
        require(first->layout_markdown == second->layout_markdown);
        require(first->plain_text == second->plain_text);
        if (first->detection && *first->detection) {
            const auto& classification = (**first->detection).classification;
            require(classification == "text_based" || classification == "scanned" ||
                    classification == "image_based" || classification == "mixed");
        }
    }
    return 0;
}
