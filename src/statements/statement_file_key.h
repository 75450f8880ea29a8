// The key of a statement file's name, which ties a statement CSV to the document it was
// extracted from: "June_Statement_pdf-1718000000.csv" and "June Statement.pdf" both key to
// "june_statement_pdf". Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zorvane::statements {

// One character for each character of `text`: ASCII upper-case letters lower-cased, ASCII
// lower-case letters and digits as they are, every other character (whatever its length
// in bytes) "_".
[[nodiscard]] std::string normalize_identifier(std::string_view text);

// The key of a file name or path: its last component without the extension (a name whose
// only dot is its first character keeps it), less a trailing "-" and digits (the seconds a
// statement file is named with), through normalize_identifier. Without a last component,
// or when that is not valid UTF-8, the whole text is used.
[[nodiscard]] std::string statement_file_key(std::string_view name);

}  // namespace zorvane::statements
