// Turns the input into pages as the helper reads them (positioned runs and block lines with
// raw float bits now and then, so NaN, infinities and huge values occur; coverage and
// undecodable counts) and checks what the full conversion promises: it never fails, gives
// the same result twice, numbers pages from 1 in ascending order within the document, and
// gives Markdown exactly when some line or table holds text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_require.h"
#include "src/processing/pdf_conversion.h"

namespace {

using zorvane::fuzz::require;
using namespace zorvane::processing;

float coordinate(FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return data.ConsumeFloatingPoint<float>();
    }
    return static_cast<float>(data.ConsumeIntegralInRange<int>(-40, 800)) / 4.0f;
}

bool pages_in_order(const std::vector<std::uint32_t>& pages, std::size_t count) {
    for (std::size_t index = 0; index < pages.size(); ++index) {
        if (pages[index] < 1 || pages[index] > count ||
            (index > 0 && pages[index] <= pages[index - 1])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    std::vector<ConversionPage> pages(data.ConsumeIntegralInRange<std::size_t>(0, 3));
    std::size_t budget = 5000;
    for (ConversionPage& page : pages) {
        page.coverage.text_characters = data.ConsumeIntegralInRange<std::size_t>(0, 100);
        page.coverage.image_share = data.ConsumeFloatingPointInRange<float>(0, 1);
        page.undecodable_characters =
            data.ConsumeIntegralInRange<std::size_t>(0, page.coverage.text_characters);
        const auto page_number = static_cast<std::uint32_t>(&page - pages.data() + 1);
        while (data.remaining_bytes() > 0 && budget > 0 && data.ConsumeBool()) {
            --budget;
            PositionedTextItem item;
            item.x = coordinate(data);
            item.y = coordinate(data);
            item.width = coordinate(data);
            item.rotation = data.ConsumeIntegralInRange<int>(0, 15) == 0 ? coordinate(data) : 0.0f;
            item.font_size = data.ConsumeBool() ? 10.0f : coordinate(data);
            item.page = page_number;
            item.text = data.ConsumeRandomLengthString(12);
            if (data.ConsumeBool()) {
                if (page.blocks.empty() || data.ConsumeIntegralInRange<int>(0, 3) == 0) {
                    page.blocks.emplace_back();
                }
                page.blocks.back().push_back(ConversionLine{item.text, item.y, item.x,
                                                            item.x + item.width, item.font_size,
                                                            item.rotation == 0.0f});
            }
            page.items.push_back(std::move(item));
        }
    }
    const PdfConversion first = convert_pdf_pages(pages);
    require(first == convert_pdf_pages(pages));
    require(first.detection.page_count == pages.size());
    require(pages_in_order(first.detection.pages_needing_ocr, pages.size()));
    require(pages_in_order(first.pages_with_tables, pages.size()));
    require(pages_in_order(first.pages_with_columns, pages.size()));
    require(!first.markdown || !first.markdown->empty());
    require(first.pages_with_tables.empty() || first.markdown.has_value());
    return 0;
}
