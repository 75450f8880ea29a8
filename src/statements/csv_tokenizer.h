// The one CSV tokenizer of the program, under the strict reader of statement files and the
// lenient reader of import files. It splits a text held in memory into records of fields:
// comma separators; a field that begins with a double quote runs to the matching quote,
// with doubled quotes inside standing for one and separators and line breaks kept; bytes
// after the closing quote up to the next separator belong to the field; a quote elsewhere
// is an ordinary byte. Records end at LF, CR or CRLF, or at the end of the text. Lines with
// nothing on them are skipped (a line of "" is a record of one empty field), and a UTF-8
// byte-order mark at the very start is skipped. Fields are handed out as their bytes; what
// to trim, drop or require is the readers' business.
//
// Faults stop the reading: a quote still open at the end of the text (reported at the line
// where its field began) and ill-formed UTF-8 (reported at the line of the first bad byte).
// Lines count from 1; CRLF is one line break.
//
// A tokenizer views its text, which must outlive it; one thread at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::statements {

enum class CsvFault { quote_not_closed, invalid_utf8 };

struct CsvSyntaxError {
    CsvFault fault;
    std::size_t line = 0;
};

class CsvTokenizer {
  public:
    explicit CsvTokenizer(std::string_view text);

    // Reads the next record into `fields`, replacing what they held (their capacity is
    // reused). Answers false, with `fields` untouched, when no record is left.
    [[nodiscard]] std::expected<bool, CsvSyntaxError> next_record(std::vector<std::string>& fields);

    // The line on which the record last read begins.
    [[nodiscard]] std::size_t record_line() const { return record_line_; }

  private:
    void read_quoted(std::string& field, std::size_t& line_breaks);
    void count_line_break();

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
};

}  // namespace zorvane::statements
