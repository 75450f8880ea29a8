// One run of text that the PDF reader places on a page, as the layout converter reads it.
// The reader knows more about a run (its height, its font); the converter needs only these.
#pragma once

#include <cstdint>
#include <string>

namespace zorvane::processing {

enum class PositionedTextKind : std::uint8_t {
    text,
    // A stand-in the reader makes for an image, carrying a placeholder text; never used.
    image_placeholder,
    other,
};

// Coordinates are 32-bit floats in PDF user-space units; a larger y is higher on the page.
// Nothing here is checked: any value, NaN and infinities included, is accepted.
struct PositionedTextItem {
    std::string text;
    PositionedTextKind kind = PositionedTextKind::text;
    float x = 0;
    float y = 0;
    float width = 0;
    float rotation = 0;  // degrees
    float font_size = 0;
    std::uint32_t page = 0;
};

}  // namespace zorvane::processing
