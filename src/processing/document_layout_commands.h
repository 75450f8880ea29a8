// The command bodies of document processing. They link zorvane_command_kit.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/processing/processing_parts.h"

namespace zorvane::processing {

// `document_layout_markdown` {id}: the layout Markdown worked out afresh from a stored PDF
// ("layout"), otherwise the text and method the worker stored, otherwise both empty.
[[nodiscard]] command_kit::CommandReply document_layout_markdown_command(
    ProcessingParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::processing
