// The XFA packets of a PDF, read with qpdf inside the helper process: the catalog's
// "AcroForm" dictionary, its "XFA" entry, and the packets it holds (an array of names and
// streams, a single stream, references to either). Every failure (a file qpdf cannot load,
// no AcroForm, no XFA, a stream that cannot be decoded) gives fewer packets or none; qpdf's
// exceptions stop here.
//
// Decoded streams are capped at xfa_stream_limit bytes each: past it a stream counts as
// undecodable and its raw content is used, so a compressed bomb cannot exhaust memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/processing/xfa_form_text.h"

namespace zorvane::pdf_worker {

inline constexpr std::size_t xfa_stream_limit = 32u << 20;

// The packets found, or nothing when none was.
[[nodiscard]] std::optional<processing::XfaPackets> read_xfa_packets(std::string_view pdf);

// The form text of the PDF (packets, or the raw datasets when no datasets packet was
// found), cut to `limit` characters; nothing when it has none.
[[nodiscard]] std::optional<std::string> read_xfa_form_fields(std::string_view pdf,
                                                              std::size_t limit);

}  // namespace zorvane::pdf_worker
