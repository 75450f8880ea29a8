// Turns the input into a list of positioned text items (raw float bits, so NaN, infinities,
// huge, negative and denormal coordinates all occur; empty, white-space and "|" texts; a few
// pages) and checks what the converter promises: it never fails, gives the same text twice
// for the same items, and gives the empty text exactly when no item is usable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_require.h"
#include "src/processing/layout_markdown.h"
#include "src/util/text.h"

namespace {

using zorvane::processing::PositionedTextItem;
using zorvane::processing::PositionedTextKind;

using zorvane::fuzz::require;

// Mostly small coordinates on a grid, so lines, segments and tables form; sometimes any
// bit pattern at all.
float coordinate(FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return data.ConsumeFloatingPoint<float>();
    }
    return static_cast<float>(data.ConsumeIntegralInRange<int>(-40, 800)) / 4.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    std::vector<PositionedTextItem> items;
    bool any_usable = false;
    while (data.remaining_bytes() > 0 && items.size() < 20000) {
        PositionedTextItem item;
        item.kind = data.PickValueInArray({PositionedTextKind::text, PositionedTextKind::text,
                                           PositionedTextKind::image_placeholder,
                                           PositionedTextKind::other});
        item.x = coordinate(data);
        item.y = coordinate(data);
        item.width = coordinate(data);
        item.rotation = data.ConsumeIntegralInRange<int>(0, 15) == 0 ? coordinate(data) : 0.0f;
        item.font_size = data.ConsumeBool() ? 10.0f : coordinate(data);
        item.page = data.ConsumeIntegralInRange<std::uint32_t>(0, 3);
        item.text = data.ConsumeRandomLengthString(12);
        any_usable = any_usable ||
                     (std::fabs(item.rotation) < 0.5f &&
                      item.kind != PositionedTextKind::image_placeholder &&
                      !zorvane::util::trim_unicode_whitespace(item.text).empty());
        items.push_back(std::move(item));
    }
    const std::string first = zorvane::processing::render_layout_markdown(items);
    const std::string second = zorvane::processing::render_layout_markdown(items);
    require(first == second);
    require(first.empty() == !any_usable);
    require(first.empty() || first.starts_with("<!-- Page "));
    return 0;
}
