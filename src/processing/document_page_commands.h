// `document_pages` {id}: a stored PDF document's page count and the sizes in points of its
// first pages, at most 10,000 (pdf_pages.h), so that a viewer lays the pages out before
// drawing any. Fails with
// "Document not found: {id}", "... is not a PDF", or the PDF reader's text.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/processing/processing_parts.h"

namespace zorvane::processing {

[[nodiscard]] command_kit::CommandReply document_pages_command(ProcessingParts parts,
                                                               const command_kit::CommandCall& call);

}  // namespace zorvane::processing
