// The command bodies of document processing. They link zorvane_app_context (src/lib).
#pragma once

#include "src/lib/app_context.h"
#include "src/lib/command_call.h"
#include "src/lib/command_reply.h"

namespace zorvane::processing {

// `document_layout_markdown` {id}: the layout Markdown worked out afresh from a stored PDF
// ("layout"), otherwise the text and method the worker stored, otherwise both empty.
[[nodiscard]] lib::CommandReply document_layout_markdown_command(lib::AppContext& context,
                                                                 const lib::CommandCall& call);

}  // namespace zorvane::processing
