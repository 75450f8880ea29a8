// The preview commands: what the PDF readers and the model make of a file the user chose,
// outside the document worker's life cycle. Nothing is stored.
#pragma once

#include "src/command_kit/command_call.h"
#include "src/command_kit/command_reply.h"
#include "src/processing/processing_parts.h"

namespace zorvane::processing {

// `pdf_parse_preview` {path}: the three PDF readers side by side (pdf_preview.h); answers
// PdfPreview. Fails only with "Could not read {path}: ...", before any reader runs.
[[nodiscard]] command_kit::CommandReply pdf_parse_preview_command(
    ProcessingParts parts, const command_kit::CommandCall& call);

// `pdf_vision_ocr` {path}: the file sent to the model as a PDF with the signed-in
// session's token; answers VisionOcrResult {filename, docType, fullText, fields,
// confidence, ms}. Fails with "Could not read {path}: ...", "Sign in to use the vision
// model ({reason})." or "Vision model: {message}".
[[nodiscard]] command_kit::CommandReply pdf_vision_ocr_command(
    ProcessingParts parts, const command_kit::CommandCall& call);

}  // namespace zorvane::processing
