/*
 * Walks the text once, cutting one record per next_record call from the bytes at position_, while
 * line_ moves along so that faults can name a line. A field is taken in two steps: read_quoted
 * copies the part inside quotes, then the bytes up to the next separator or line end are appended.
 * UTF-8 is checked on the raw record after it has been split, so the caller's fields are already
 * overwritten when a fault comes back.
 */
#include "src/statements/csv_tokenizer.h"

#include <algorithm>

#include "src/util/text.h"

namespace zorvane::statements {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_line_end(char byte) {
    return byte == '\n' || byte == '\r';
}

// The number of line breaks in `bytes` (CRLF counted once).
std::size_t count_line_breaks(std::string_view bytes) {
    // In a CRLF the LF does the counting and the CR is passed over: "a\r\nb\rc" gives 2.
    std::size_t breaks = 0;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (bytes[index] == '\n') {
            ++breaks;
        } else if (bytes[index] == '\r' && (index + 1 == bytes.size() || bytes[index + 1] != '\n')) {
            ++breaks;
        }
    }
    return breaks;
}

}  // namespace

CsvTokenizer::CsvTokenizer(std::string_view text) : text_(text) {
    if (text_.starts_with(byte_order_mark)) {
        position_ = byte_order_mark.size();
    }
}

void CsvTokenizer::count_line_break() {
    // At a line end: CRLF is one break, a lone CR or LF one each.
    if (text_[position_] == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n') {
        ++position_;
    }
    ++position_;
    ++line_;
}

std::expected<bool, CsvSyntaxError> CsvTokenizer::next_record(std::vector<std::string>& fields) {
    // After an unclosed quote position_ lies past the end, so a further call falls through here
    // and answers false.
    while (position_ < text_.size() && is_line_end(text_[position_])) {
        count_line_break();
    }
    if (position_ >= text_.size()) {
        return false;
    }
    record_line_ = line_;
    const std::size_t record_start = position_;
    std::size_t used = 0;
    for (;;) {
        if (used == fields.size()) {
            fields.emplace_back();
        }
        auto& field = fields[used++];
        field.clear();
        // A byte is left to look at here: the check above or the one after a comma has made sure
        // of it.
        if (text_[position_] == '"') {
            const std::size_t quote_line = line_;
            std::size_t line_breaks = 0;
            read_quoted(field, line_breaks);
            line_ += line_breaks;
            // This must come before the substr below, which throws for a start past the end. A
            // quote closed by the last byte leaves position_ equal to the size, which substr
            // accepts.
            if (position_ > text_.size()) {
                fields.resize(used);
                return std::unexpected(CsvSyntaxError{CsvFault::quote_not_closed, quote_line});
            }
        }
        const auto rest = text_.substr(position_);
        const auto stop = std::min(rest.find_first_of(",\r\n"), rest.size());
        field.append(rest.substr(0, stop));
        position_ += stop;
        if (position_ < text_.size() && text_[position_] == ',') {
            ++position_;
            if (position_ < text_.size()) {
                continue;
            }
            // A separator at the very end: one more, empty, field.
            if (used == fields.size()) {
                fields.emplace_back();
            }
            fields[used++].clear();
        }
        break;
    }
    // Drops the fields left over from a longer earlier record.
    fields.resize(used);
    const std::size_t record_end = position_;
    if (position_ < text_.size()) {
        count_line_break();
    }
    const auto record = text_.substr(record_start, record_end - record_start);
    if (const auto bad = util::find_invalid_utf8(record)) {
        return std::unexpected(CsvSyntaxError{
            CsvFault::invalid_utf8, record_line_ + count_line_breaks(record.substr(0, *bad))});
    }
    return true;
}

// Reads a quoted field from its opening quote; leaves the position after the closing quote,
// or past the end of the text when the quote is never closed.
void CsvTokenizer::read_quoted(std::string& field, std::size_t& line_breaks) {
    ++position_;
    for (;;) {
        const auto rest = text_.substr(position_);
        const auto quote = rest.find('"');
        if (quote == std::string_view::npos) {
            position_ = text_.size() + 1;
            return;
        }
        const auto piece = rest.substr(0, quote);
        line_breaks += count_line_breaks(piece);
        field.append(piece);
        position_ += quote + 1;
        // In "b""c"d the first quote found is followed by another, so one quote is kept and the
        // search goes on; the next is followed by d, which next_record appends, giving b"cd.
        if (position_ < text_.size() && text_[position_] == '"') {
            field.push_back('"');
            ++position_;
            continue;
        }
        return;
    }
}

}  // namespace zorvane::statements
