// The name under which a stored document is written out of the store: an entry of a ZIP
// export, or the copy made to show a document. Documents come from e-mail and strangers,
// so their names must not reach outside the folder they are written to, wherever the
// archive is unpacked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvane::intake {

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;
// An extension up to this long (with its dot) survives when a long name is cut.
inline constexpr std::size_t max_kept_extension_bytes = 16;

// The name trimmed of white space, with "/" and "\", control characters (NUL included)
// and : * ? " < > | each made "_", the marks that turn or hide text removed
// (util::without_hidden_marks), ill-formed UTF-8 made U+FFFD, and trailing dots
// and spaces removed. What is left empty ("", ".", "..") becomes "document"; a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without an
// extension) gets "_" in front. A name longer than 255 bytes is cut on a character
// boundary, before its extension when that is short. Pure; any thread.
[[nodiscard]] std::string sanitize_file_name(std::string_view name);

// `stem` followed by `ending`, with `stem` cut on a character boundary so that the whole
// is at most 255 bytes (the whole cut when `ending` alone is that long).
[[nodiscard]] std::string fit_file_name(std::string_view stem, std::string_view ending);

}  // namespace zorvane::intake
