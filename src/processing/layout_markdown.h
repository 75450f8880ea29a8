// Markdown of a PDF's positioned text that keeps the page layout: lines rebuilt from loose
// runs, runs that stand apart kept as segments, blocks of lines whose segments line up
// written as Markdown tables, everything else as paragraphs, and a marker before each page.
//
// Document text is untrusted data. The converter copies it verbatim except that "|" becomes
// "\|", and interprets none of it. The result is also the language model's input, so nothing
// else is escaped here: a page that shows it must render it as Markdown without raw HTML.
//
// Pure: reads no file, keeps no state, never fails, gives the same text for the same items,
// and may run on any thread. Hostile pages cost at most quadratic time in the items of one
// page (see layout_tables.cpp), and usually close to linear.
#pragma once

#include <span>
#include <string>

#include "src/processing/positioned_text_item.h"

namespace zorvane::processing {

// The Markdown of a whole document's items (in the reader's order, pages mixed as they come),
// or the empty text when no item is usable.
[[nodiscard]] std::string render_layout_markdown(std::span<const PositionedTextItem> items);

}  // namespace zorvane::processing
