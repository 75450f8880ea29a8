// The name under which a stored document is written out of the store: an entry of a ZIP
// export, or the copy made to show a document. Documents come from e-mail and strangers,
// so their names must not reach outside the folder they are written to, wherever the
// archive is unpacked.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::intake {

// The name trimmed of white space, with "/" and "\", control characters (NUL included)
// and : * ? " < > | each made "_", ill-formed UTF-8 made U+FFFD, and trailing dots and
// spaces removed. What is left empty ("", ".", "..") becomes "document"; a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or without an
// extension) gets "_" in front. Pure; any thread.
[[nodiscard]] std::string sanitize_file_name(std::string_view name);

}  // namespace zorvane::intake
